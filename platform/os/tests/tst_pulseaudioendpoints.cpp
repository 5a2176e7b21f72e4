/*
 * Asks the real sound server for its default endpoints, opens the default sink and reads its
 * volume, then checks that bad ids open nothing.
 */
#include "pulseaudioendpoints.h"

#include <gtest/gtest.h>

namespace {

// The sound server of this machine, when one runs.
TEST(PulseAudioEndpoints, ReadsTheDefaultEndpoints)
{
    PulseAudioEndpoints audio;
    std::string sink;
    const AudioEndpoints::Result result = audio.defaultEndpoint(AudioFlow::Render, AudioRole::Console, sink);
    if (result == AudioEndpoints::NoSoundSystem)
        GTEST_SKIP() << "no sound server runs here";
    ASSERT_EQ(result, AudioEndpoints::Ok);
    std::string source;
    ASSERT_EQ(audio.defaultEndpoint(AudioFlow::Capture, AudioRole::Communications, source), AudioEndpoints::Ok);
    // Without a default sink there is nothing to open, and the test ends as passed.
    if (sink.empty())
        return;
    AudioEndpoints::Result opened = AudioEndpoints::Ok;
    std::unique_ptr<AudioEndpoint> endpoint = audio.open(AudioFlow::Render, sink, opened);
    ASSERT_TRUE(endpoint);
    // Starts below the valid range, so a volume call that wrote nothing would fail the check.
    float level = -1.0f;
    EXPECT_TRUE(endpoint->volume(level));
    EXPECT_GE(level, 0.0f);
}

TEST(PulseAudioEndpoints, UnknownOrBadIdsOpenNothing)
{
    PulseAudioEndpoints audio;
    // The explicit length 3 keeps the zero byte inside the id.
    for (const std::string &id : {std::string("no-such-sink"), std::string(), std::string("a\0b", 3)}) {
        AudioEndpoints::Result result = AudioEndpoints::Ok;
        EXPECT_FALSE(audio.open(AudioFlow::Render, id, result));
        EXPECT_TRUE(result == AudioEndpoints::NoSuchEndpoint || result == AudioEndpoints::NoSoundSystem);
    }
}

} // namespace
