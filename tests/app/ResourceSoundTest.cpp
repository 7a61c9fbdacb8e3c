#include "ResourceSound.h"
#include "Resources.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

// The test programs run with PULSE_SERVER pointing nowhere and an ALSA
// configuration without devices (tests/CMakeLists.txt), so this process has
// no audio output. The agent must learn that it cannot play, so that it
// beeps instead.
TEST(ResourceSound, WithoutAnOutputDeviceNothingPlays)
{
    ASSERT_TRUE(qEnvironmentVariable("ALSA_CONFIG_PATH").endsWith(QStringLiteral("no-sound-devices.conf")))
        << "the test environment should offer no audio output";
    CResourceSound sound;
    EXPECT_FALSE(sound.Play(IDR_WAVE_ARRIVAL));
    EXPECT_FALSE(sound.Play(IDR_WAVE_ARRIVAL)); // and again, without a retry that hangs
    EXPECT_FALSE(sound.Play(4242));             // no such sound resource
}

// The sound library plays files, so the chime is written out once: the same
// bytes, owner-only, and nothing for an unknown id.
TEST(ResourceSound, TheSoundFileHoldsTheResourceForItsOwnerOnly)
{
    const QString strPath = CResourceSound::SoundFile(IDR_WAVE_ARRIVAL);
    ASSERT_FALSE(strPath.isEmpty());
    QFile file(strPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), LoadResWave(IDR_WAVE_ARRIVAL));
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_EQ(QFileInfo(QFileInfo(strPath).path()).permissions() & (QFile::ReadOther | QFile::ExeOther | QFile::WriteOther),
              0);

    // Removed behind its back, it is written again.
    ASSERT_TRUE(QFile::remove(strPath));
    EXPECT_EQ(CResourceSound::SoundFile(IDR_WAVE_ARRIVAL), strPath);
    EXPECT_TRUE(QFileInfo::exists(strPath));

    EXPECT_TRUE(CResourceSound::SoundFile(4242).isEmpty());
}

// With a device the chime plays: the library opens it and takes our file.
TEST(ResourceSound, WithADeviceTheChimePlays)
{
    const QByteArray previous = qgetenv("ALSA_CONFIG_PATH");
    qputenv("ALSA_CONFIG_PATH", QByteArray(VV_SOURCE_DIR "/tests/null-sound-device.conf"));
    {
        CResourceSound sound;
        EXPECT_TRUE(sound.Play(IDR_WAVE_ARRIVAL));
    }
    qputenv("ALSA_CONFIG_PATH", previous);
}
