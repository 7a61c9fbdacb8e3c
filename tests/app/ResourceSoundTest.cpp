#include "ResourceSound.h"
#include "Resources.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <gtest/gtest.h>

// Without an output device the player would still claim to play; the agent
// must learn that it cannot, so that it beeps instead.
TEST(ResourceSound, PlaysOnlyWhenThereIsSomewhereToPlay)
{
    CResourceSound sound;
    const bool bHaveOutput = !QMediaDevices::audioOutputs().isEmpty();
    EXPECT_EQ(sound.Play(IDR_WAVE_ARRIVAL), bHaveOutput ? TRUE : FALSE);
    EXPECT_FALSE(sound.Play(4242)); // no such sound resource
}
