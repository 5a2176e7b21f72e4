/*
 * Tests the sound path from microphone to speaker: tone and level, device lists, mixing and
 * playout, failure reports and microphone scaling. The speaker tests run a real SpeakerOutput on a
 * RecordingSpeaker, whose shared state both logs what was played and steers it, through held and
 * refusal. Since the sound runs on other threads, tests wait for a condition on collected data.
 * Those that need a known queue first hold the worker inside play(), fill the queue, then let go.
 */
#include "audiodevicelist.h"
#include "localaudio.h"
#include "meterspeaker.h"
#include "speakeroutput.h"
#include "testdevices.h"
#include "tonemicrophone.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace capture;

namespace {

// Starts with no speaker chosen; a test that wants one calls setSpeaker("spk"). The provider is
// declared first because the initializer of output uses it.
struct SpeakerFixture : testing::Test
{
    std::shared_ptr<RecordingSpeakerProvider> provider = std::make_shared<RecordingSpeakerProvider>();
    SpeakerOutput output {std::make_shared<AudioDeviceList>(std::vector<std::shared_ptr<AudioProvider>> {provider})};

    // May return more than was asked for, as the worker plays on until the copy is taken.
    std::vector<int16_t> playedAfter(size_t samples)
    {
        provider->state->waitUntil([&](const RecordingSpeaker::State &s) { return s.played.size() >= samples; });
        return provider->state->value().played;
    }
};

} // namespace

TEST(ToneMicrophone, DeliversContinuousBlocksOfTheTone)
{
    ToneMicrophone microphone;
    Collected<std::vector<int16_t>> heard;
    ASSERT_EQ(microphone.start({[&](const int16_t *samples, size_t count) {
                                    EXPECT_EQ(count, kAudioBlockSamples);
                                    heard.update(
                                        [&](std::vector<int16_t> &h) { h.insert(h.end(), samples, samples + count); });
                                },
                                {}}),
              CaptureError::None);
    // Three blocks hold two seams, where a jump in the tone's phase would show against the
    // expected samples, made in a single run.
    ASSERT_TRUE(heard.waitUntil([](const std::vector<int16_t> &h) { return h.size() >= 3 * kAudioBlockSamples; }));
    microphone.stop();

    const std::vector<int16_t> samples = heard.value();
    // As long as what was heard, since more than three blocks may have come before stop().
    std::vector<int16_t> expected(samples.size());
    ToneMicrophone::fillTone(expected.data(), expected.size(), 0);
    EXPECT_EQ(samples, expected);
}

TEST(ToneMicrophone, IsASteadyToneOfItsFrequencyAndLevel)
{
    std::vector<int16_t> second(kAudioSampleRate);
    ToneMicrophone::fillTone(second.data(), second.size(), 5 * kAudioSampleRate);
    // A tone changes sign twice per period, so one second holds twice its frequency in crossings;
    // the tolerance covers the ends.
    int crossings = 0;
    for (size_t i = 1; i < second.size(); ++i)
        crossings += (second[i - 1] < 0) != (second[i] < 0);
    EXPECT_NEAR(crossings, 2 * ToneMicrophone::kFrequencyHz, 2);
    // This is the unscaled level that the MicrophoneScaling cases further down start from.
    EXPECT_EQ(audioLevel(second.data(), second.size()), 62);
}

TEST(AudioLevel, SpansSilenceToFullScale)
{
    // The loudest sample decides, whatever its sign: -16384 is half of full scale and gives 128.
    // -32768 has no positive counterpart in 16 bits, so it checks how the magnitude is taken. No
    // samples at all count as silence.
    const std::vector<std::pair<std::vector<int16_t>, int>> cases {
        {{0, 0, 0}, 0}, {{32767}, 255}, {{-32768}, 255}, {{0, -16384, 100}, 128}, {{}, 0}};
    for (const auto &[samples, level] : cases)
        EXPECT_EQ(audioLevel(samples.data(), samples.size()), level);
}

TEST(AudioDeviceList, ToneMicrophoneOnlyWhenAskedAndAfterTheMachines)
{
    // The machine running the test may have microphones of its own, so the two lists are compared
    // with each other and not with a fixed count.
    const std::vector<DeviceInfo> plain = AudioDeviceList(AudioDeviceList::defaultProviders(false)).microphones();
    EXPECT_TRUE(std::none_of(plain.begin(), plain.end(), [](const DeviceInfo &d) { return d.id == "tone"; }));
    const std::vector<DeviceInfo> withTone = AudioDeviceList(AudioDeviceList::defaultProviders(true)).microphones();
    ASSERT_EQ(withTone.size(), plain.size() + 1);
    EXPECT_EQ(withTone.back(), (DeviceInfo {"tone", "Tone microphone"}));
}

TEST_F(SpeakerFixture, WithoutASpeakerNothingPlaysAndBlocksAreCounted)
{
    EXPECT_EQ(output.startLoop(0, {1, 2, 3}, -1), CaptureError::NoDevice);
    // startLoop() takes its loop out again when no speaker can be opened.
    EXPECT_FALSE(output.isLooping(0));
    EXPECT_EQ(output.setReceiving(true), CaptureError::NoDevice);
    // With no speaker open pushBlock() counts the block at once, so the check below needs no
    // waiting.
    const int16_t block[kAudioBlockSamples] = {};
    output.pushBlock(block, kAudioBlockSamples);
    output.pushBlock(block, kAudioBlockSamples);
    EXPECT_EQ(output.droppedBlocks(), 2u);
}

// The parameter is a volume and the value at which samples of 1000 are then played.
class LoopVolume : public SpeakerFixture, public testing::WithParamInterface<std::pair<int, int16_t>>
{
};

TEST_P(LoopVolume, LoopPlaysItsCyclesAtTheVolume)
{
    const auto [volume, level] = GetParam();
    output.setVolume(volume);
    ASSERT_EQ(output.setSpeaker("spk"), CaptureError::None);
    ASSERT_EQ(output.startLoop(1, std::vector<int16_t>(480, 1000), 2), CaptureError::None);
    // Two cycles of 480 samples make 960. Waiting for four blocks also shows the silence after
    // them, because the worker plays on when a loop has run out.
    const std::vector<int16_t> played = playedAfter(4 * kAudioBlockSamples);
    output.stopLoop(1);
    EXPECT_TRUE(std::all_of(played.begin(), played.begin() + 960, [&](int16_t s) { return s == level; }));
    EXPECT_TRUE(std::all_of(played.begin() + 960, played.end(), [](int16_t s) { return s == 0; }));
}

// 1000 * 128 / 255 is 501.96, and the integer division cuts it to 501.
INSTANTIATE_TEST_SUITE_P(Volumes, LoopVolume,
                         testing::Values(std::make_pair(255, int16_t(1000)), std::make_pair(128, int16_t(501)),
                                         std::make_pair(0, int16_t(0))));

// Where a value first plays, or the end when it never does.
size_t firstPlayed(const std::vector<int16_t> &played, int16_t value)
{
    // A result equal to played.size() means "not played", which is why the tests compare it with
    // EXPECT_LT.
    return size_t(std::find(played.begin(), played.end(), value) - played.begin());
}

// The blocks that wait while the speaker is busy play once it is free, in
// order, with the loop mixed over them.
TEST_F(SpeakerFixture, ReceivedBlocksPlayInOrderUnderAnEndlessLoop)
{
    ASSERT_EQ(output.setSpeaker("spk"), CaptureError::None);
    // Held before receiving starts, so that the very first block gets stuck in play().
    provider->state->update([](RecordingSpeaker::State &s) { s.held = true; });
    ASSERT_EQ(output.setReceiving(true), CaptureError::None);
    // Once play() has been entered, that block is already mixed and the speaker counts as open.
    // The pushes below are therefore accepted, and nothing takes them out until held is cleared.
    ASSERT_TRUE(provider->state->waitUntil([](const RecordingSpeaker::State &s) { return s.inPlay; }));
    for (int16_t value : {1000, 2000, 3000}) {
        const std::vector<int16_t> block(kAudioBlockSamples, value);
        output.pushBlock(block.data(), block.size());
    }
    // A loop of a single sample adds 7 to every sample, so received 1000 is found as 1007. A block
    // played without the loop would not match.
    ASSERT_EQ(output.startLoop(0, {7}, -1), CaptureError::None);
    provider->state->update([](RecordingSpeaker::State &s) { s.held = false; });
    // Covers the held block, the three received ones and two to spare. Only the order of the
    // values is checked, not their exact places.
    const std::vector<int16_t> played = playedAfter(6 * kAudioBlockSamples);
    output.stopLoop(0);
    output.setReceiving(false);
    const size_t first = firstPlayed(played, 1007);
    EXPECT_LT(first, played.size());
    EXPECT_LT(first, firstPlayed(played, 2007));
    EXPECT_LT(firstPlayed(played, 2007), firstPlayed(played, 3007));
    EXPECT_LT(firstPlayed(played, 3007), played.size());
    EXPECT_EQ(output.droppedBlocks(), 0u);
}

// What does not fit into a second of waiting sound is refused, and the
// sound that waits already plays from its start.
TEST_F(SpeakerFixture, FullSourceRefusesTheNewestBlocks)
{
    ASSERT_EQ(output.setSpeaker("spk"), CaptureError::None);
    provider->state->update([](RecordingSpeaker::State &s) { s.held = true; });
    ASSERT_EQ(output.setReceiving(true), CaptureError::None);
    ASSERT_TRUE(provider->state->waitUntil([](const RecordingSpeaker::State &s) { return s.inPlay; }));
    // As many blocks as make up one second. Each block carries its own number, so the one that
    // plays first can be told.
    const size_t fitting = kAudioSampleRate / kAudioBlockSamples;
    for (size_t number = 1; number <= fitting + 2; ++number) {
        const std::vector<int16_t> block(kAudioBlockSamples, int16_t(1000 + number));
        output.pushBlock(block.data(), block.size());
    }
    // Checked while the speaker is still held: no block has left the buffer, so exactly the two
    // beyond the second were refused.
    EXPECT_EQ(output.droppedBlocks(), 2u);
    provider->state->update([](RecordingSpeaker::State &s) { s.held = false; });
    const std::vector<int16_t> played = playedAfter(2 * kAudioBlockSamples);
    output.setReceiving(false);
    // Block 0 was mixed before anything was pushed, so the oldest waiting block, 1001, starts
    // right after it.
    EXPECT_EQ(played[kAudioBlockSamples], 1001);
}

// Two sources are heard at once; one dropped while its sound waits is not
// heard at all.
TEST_F(SpeakerFixture, SourcesPlayTogetherAndADroppedOneIsForgotten)
{
    ASSERT_EQ(output.setSpeaker("spk"), CaptureError::None);
    provider->state->update([](RecordingSpeaker::State &s) { s.held = true; });
    ASSERT_EQ(output.setReceiving(true), CaptureError::None);
    ASSERT_TRUE(provider->state->waitUntil([](const RecordingSpeaker::State &s) { return s.inPlay; }));
    // The values are chosen so that the sum tells what was mixed: 4000 appears only where both
    // sources sound together, and 20000 would exceed the limit even on its own.
    const std::vector<int16_t> first(kAudioBlockSamples, 1000);
    const std::vector<int16_t> second(kAudioBlockSamples, 3000);
    for (int block = 0; block < 3; ++block) {
        output.pushBlock(first.data(), first.size(), 1);
        output.pushBlock(second.data(), second.size(), 2);
    }
    const std::vector<int16_t> gone(kAudioBlockSamples, 20000);
    output.pushBlock(gone.data(), gone.size(), 3);
    // The worker is still held, so source 3 is gone before any tick could mix it.
    output.dropSource(3);
    provider->state->update([](RecordingSpeaker::State &s) { s.held = false; });
    const std::vector<int16_t> played = playedAfter(5 * kAudioBlockSamples);
    output.setReceiving(false);
    EXPECT_LT(firstPlayed(played, 4000), played.size());
    EXPECT_LE(*std::max_element(played.begin(), played.end()), 4000);
}

// What goes to the speaker is handed out as played; a speaker that went away
// is reported once however many blocks it refuses, and again after it was
// opened anew.
TEST(SpeakerOutputCallbacks, PlayedBlocksAndOneFailurePerOpening)
{
    auto provider = std::make_shared<RecordingSpeakerProvider>();
    // Both collections are declared before output, so they outlive its worker, whose callbacks
    // write to them.
    Collected<std::vector<int16_t>> played;
    Collected<std::vector<CaptureError>> failures;
    SpeakerOutput::Callbacks callbacks;
    callbacks.onPlayed = [&](const int16_t *samples, size_t count) {
        played.update([&](std::vector<int16_t> &p) { p.insert(p.end(), samples, samples + count); });
    };
    callbacks.onFailure = [&](CaptureError error) {
        failures.update([&](auto &f) { f.push_back(error); });
    };
    SpeakerOutput output(std::make_shared<AudioDeviceList>(std::vector<std::shared_ptr<AudioProvider>> {provider}),
                         callbacks);
    output.setVolume(128);
    ASSERT_EQ(output.setSpeaker("spk"), CaptureError::None);
    ASSERT_EQ(output.startLoop(0, {1000}, -1), CaptureError::None);
    ASSERT_TRUE(played.waitUntil([](const std::vector<int16_t> &p) { return p.size() >= kAudioBlockSamples; }));
    // 501 and not 1000 shows that the callback gets the block after the volume was applied.
    EXPECT_EQ(played.value()[0], 501);

    provider->state->update([](RecordingSpeaker::State &s) { s.refusal = CaptureError::NoDevice; });
    ASSERT_TRUE(failures.waitUntil([](const auto &f) { return !f.empty(); }));
    const uint64_t dropped = output.droppedBlocks();
    // onPlayed runs before play(), so blocks keep arriving here although the speaker refuses them.
    // They only serve to have the counter looked at again, until three more refusals have passed.
    ASSERT_TRUE(played.waitUntil([&](const std::vector<int16_t> &) { return output.droppedBlocks() >= dropped + 3; }));
    EXPECT_EQ(failures.value(), std::vector<CaptureError> {CaptureError::NoDevice});

    // Stopping the only loop closes the speaker, and the next startLoop() opens it anew, which
    // clears m_failed. The refusal is still set, so a second report must follow.
    output.stopLoop(0);
    ASSERT_EQ(output.startLoop(0, {1000}, -1), CaptureError::None);
    EXPECT_TRUE(failures.waitUntil([](const auto &f) { return f.size() == 2; }));
    output.stopLoop(0);
}

TEST(MeterSpeaker, ListedOnlyWhereTheMachineHasNoSpeaker)
{
    // Starts as Failed, so that None afterwards proves openSpeaker() set it.
    CaptureError error = CaptureError::Failed;
    MeterSpeakerProvider alone({std::make_shared<ToneMicrophoneProvider>()});
    EXPECT_EQ(alone.speakers(), (std::vector<DeviceInfo> {{"meter", "Sound meter (no speaker)"}}));
    EXPECT_TRUE(alone.openSpeaker("meter", error));
    EXPECT_EQ(error, CaptureError::None);

    // This provider lists the speaker "spk", so the meter is not offered and cannot be opened by
    // its id either.
    MeterSpeakerProvider beside({std::make_shared<RecordingSpeakerProvider>()});
    EXPECT_TRUE(beside.speakers().empty());
    EXPECT_FALSE(beside.openSpeaker("meter", error));
    EXPECT_EQ(error, CaptureError::NoDevice);
}

struct Scaling
{
    int volume;
    float gain;
    int level; // of the tone (62 unscaled)
};

class MicrophoneScaling : public testing::TestWithParam<Scaling>
{
};

// The engine's own volume and gain act on the captured sound and its level;
// loud sound is clipped, not wrapped.
TEST_P(MicrophoneScaling, LevelsOfTheToneFollowVolumeAndGain)
{
    // Declared before audio, so it is still there while audio is being destroyed; the callback
    // refers to it.
    Collected<std::vector<int>> levels;
    LocalAudio::Callbacks callbacks;
    callbacks.onLevel = [&](int level) {
        levels.update([&](std::vector<int> &l) { l.push_back(level); });
    };
    LocalAudio audio(std::make_shared<AudioDeviceList>(
                         std::vector<std::shared_ptr<AudioProvider>> {std::make_shared<ToneMicrophoneProvider>()}),
                     "tone", callbacks);
    audio.setMicrophoneVolume(GetParam().volume);
    audio.setMicrophoneGain(GetParam().gain);
    audio.setLevelInterval(40);
    ASSERT_EQ(audio.setCapturing(true), CaptureError::None);
    ASSERT_TRUE(levels.waitUntil([](const std::vector<int> &l) { return l.size() >= 3; }));
    audio.setCapturing(false);
    // Within 1, to leave room for rounding in the scaling and in the level.
    EXPECT_NEAR(levels.value().back(), GetParam().level, 1);
}

// From the tone's 62: volume 128 gives 62 * 128 / 255, about 31, and gain 2 gives 124. Gain 8
// would make 496, beyond full scale, so the clipped sound reads 255.
INSTANTIATE_TEST_SUITE_P(Settings, MicrophoneScaling,
                         testing::Values(Scaling {255, 1.0f, 62}, Scaling {128, 1.0f, 31}, Scaling {255, 2.0f, 124},
                                         Scaling {0, 2.0f, 0}, Scaling {255, 8.0f, 255}),
                         [](const testing::TestParamInfo<Scaling> &info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // gain is written as a whole number. Cases that differ only in the
                             // fraction of the gain would get the same name, which GoogleTest does
                             // not accept.
                             return "volume" + std::to_string(info.param.volume) + "gain"
                                 + std::to_string(int(info.param.gain));
                         });
