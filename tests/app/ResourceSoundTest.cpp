#include "ResourceSound.h"
#include "Resources.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <gtest/gtest.h>

// The test programs run with PULSE_SERVER pointing nowhere (tests/CMakeLists.txt),
// so this process has no audio output. Without one the player would still
// claim to play; the agent must learn that it cannot, so that it beeps instead.
TEST(ResourceSound, WithoutAnOutputDeviceNothingPlays)
{
    ASSERT_TRUE(QMediaDevices::audioOutputs().isEmpty()) << "the test environment should offer no audio output";
    CResourceSound sound;
    EXPECT_FALSE(sound.Play(IDR_WAVE_ARRIVAL));
    EXPECT_FALSE(sound.Play(4242)); // no such sound resource
}
