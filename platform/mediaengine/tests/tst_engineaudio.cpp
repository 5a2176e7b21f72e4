// The engine's sending pace: with publications that send outside sound only
// and a sending that stalls once, what the host fed meanwhile goes out at
// once after the stall, so the host is not heard late ever after; with a
// microphone slow to give its first block, the pace sends the outside sound
// until it does.
#include "aveerror.h"
#include "engineaudio.h"
#include "pacedworker.h"
#include "tonecheck.h"
#include "tonemicrophone.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kBlock = capture::kAudioBlockSamples;
constexpr double kMarkerHz = 1000;
constexpr std::chrono::seconds kStall {1};

using SteadyClock = std::chrono::steady_clock;

struct Sent
{
    std::vector<int16_t> outside;
    std::vector<SteadyClock::time_point> sentAt; // each block's
    bool stalled = false;
};

TEST(EngineAudioSending, MakesUpTheTurnsItsStallCost)
{
    EngineDevices devices({}, {std::make_shared<capture::ToneMicrophoneProvider>()});
    const std::atomic<AveObserver *> observer {nullptr};
    const EngineTrace trace;
    Collected<Sent> sent;
    std::atomic<bool> stallNext {false};
    EngineAudio audio(devices.audioProviders(), devices, observer, trace, 100,
                      [&](const int16_t *, const int16_t *outside) {
                          const bool stall = stallNext.exchange(false);
                          if (stall)
                              std::this_thread::sleep_for(kStall);
                          sent.update([&](Sent &s) {
                              s.outside.insert(s.outside.end(), outside, outside + kBlock);
                              s.sentAt.push_back(SteadyClock::now());
                              s.stalled = s.stalled || stall;
                          });
                      });
    audio.setOutsideInput(true);
    ASSERT_EQ(audio.setPublicationNeeds(true, false), AveOk);

    // A host feeding silence at its pace, then a marker from a moment on.
    std::vector<int16_t> marker(kBlock);
    for (size_t i = 0; i < kBlock; ++i)
        marker[i] = int16_t(std::lround(6000 * std::sin(2 * M_PI * kMarkerHz * double(i) / capture::kAudioSampleRate)));
    const std::vector<int16_t> silence(kBlock, 0);
    std::atomic<bool> marking {false};
    // When each block of the marker the engine took was fed, in order.
    constexpr size_t kJudgedBlocks = 50;
    Collected<std::vector<SteadyClock::time_point>> markerFedAt;
    capture::PacedWorker host;
    host.start(capture::Pace {capture::kAudioBlockDuration, capture::kSoundCatchUpBound, "host"}, [&] {
        const bool mark = marking;
        const std::vector<int16_t> &piece = mark ? marker : silence;
        const int taken = audio.putOutside(reinterpret_cast<const unsigned char *>(piece.data()), int(kBlock * 2),
                                           capture::kAudioSampleRate, 1, 2);
        if (mark && taken == AveOk)
            markerFedAt.update([](std::vector<SteadyClock::time_point> &fedAt) {
                if (fedAt.size() < kJudgedBlocks)
                    fedAt.push_back(SteadyClock::now());
            });
    });

    ASSERT_TRUE(sent.waitUntil([](const Sent &s) { return s.outside.size() >= 10 * kBlock; }));
    stallNext = true;
    size_t afterStall = 0;
    ASSERT_TRUE(sent.waitUntil([&](const Sent &s) {
        afterStall = s.outside.size();
        return s.stalled;
    }));
    // The turns the stall cost, made up at once, and 300 ms more.
    const size_t stallBlocks = size_t(kStall / capture::kAudioBlockDuration);
    ASSERT_TRUE(
        sent.waitUntil([&](const Sent &s) { return s.outside.size() >= afterStall + (stallBlocks + 15) * kBlock; }));

    marking = true;
    // Each block of the marker from when it was fed to when it went (the
    // sound goes whole and in order, so the n-th sent is the n-th fed). A busy
    // machine holds up the host or the sending now and then, which makes a
    // block late, never early; the earliest of a second of blocks is how far
    // the sending is behind the host.
    std::vector<SteadyClock::time_point> markerSentAt;
    ASSERT_TRUE(sent.waitUntil([&](const Sent &s) {
        markerSentAt.clear();
        for (size_t block = 0; block < s.sentAt.size(); ++block)
            if (toneAmplitude(s.outside.data() + block * kBlock, kBlock, kMarkerHz) > 2000)
                markerSentAt.push_back(s.sentAt[block]);
        return markerSentAt.size() >= kJudgedBlocks;
    }));
    host.stop();
    audio.stop();
    const std::vector<SteadyClock::time_point> markerFed = markerFedAt.value();
    ASSERT_EQ(markerFed.size(), kJudgedBlocks);
    long long lateMs = std::numeric_limits<long long>::max();
    for (size_t block = 0; block < kJudgedBlocks; ++block)
        lateMs = std::min<long long>(
            lateMs,
            std::chrono::duration_cast<std::chrono::milliseconds>(markerSentAt[block] - markerFed[block]).count());
    // What the stall cost went out late ever after with the fault: 1 s.
    EXPECT_LT(lateMs, 120) << "the marker went out " << lateMs << " ms after it was fed";
    std::printf("[ marker sent %lld ms after it was fed ]\n", lateMs);
}

// A microphone that opens at once but gives its blocks (of its sample) only
// while the test lets it, as one slow to start.
class SlowMicrophone : public capture::Microphone
{
public:
    SlowMicrophone(int16_t sample, std::shared_ptr<std::atomic<bool>> giving)
        : m_sample(sample)
        , m_giving(std::move(giving))
    { }
    ~SlowMicrophone() override { stop(); }
    capture::CaptureError start(capture::MicrophoneCallbacks callbacks) override
    {
        m_worker.start(capture::kAudioBlockDuration,
                       [block = std::vector<int16_t>(kBlock, m_sample), giving = m_giving,
                        onBlock = std::move(callbacks.onBlock)] {
                           if (*giving && onBlock)
                               onBlock(block.data(), kBlock);
                       });
        return capture::CaptureError::None;
    }
    void stop() override { m_worker.stop(); }

private:
    const int16_t m_sample;
    const std::shared_ptr<std::atomic<bool>> m_giving;
    capture::PacedWorker m_worker;
};

// Lists a microphone that gives its blocks at once ("ready", index 0) and
// one that gives them only once let ("slow", index 1).
class SlowMicrophoneProvider : public capture::AudioProvider
{
public:
    static constexpr int16_t kReadySample = 1111;
    static constexpr int16_t kSlowSample = 2222;
    std::shared_ptr<std::atomic<bool>> slowGiving = std::make_shared<std::atomic<bool>>(false);

    std::vector<capture::DeviceInfo> microphones() override
    {
        return {{"ready", "Ready microphone"}, {"slow", "Slow microphone"}};
    }
    std::vector<capture::DeviceInfo> speakers() override { return {}; }
    std::unique_ptr<capture::Microphone> openMicrophone(const std::string &id, capture::CaptureError &error) override
    {
        error = capture::CaptureError::None;
        if (id == "ready")
            return std::make_unique<SlowMicrophone>(kReadySample, std::make_shared<std::atomic<bool>>(true));
        return std::make_unique<SlowMicrophone>(kSlowSample, slowGiving);
    }
    std::unique_ptr<capture::Speaker> openSpeaker(const std::string &, capture::CaptureError &error) override
    {
        error = capture::CaptureError::NoDevice;
        return nullptr;
    }
};

// One block sent: the first sample of the microphone's part and of the
// outside sound's.
struct SentBlock
{
    int16_t microphone;
    int16_t outside;
};

using SentBlocks = Collected<std::vector<SentBlock>>;

// How the slow microphone comes to be awaited while the engine sends.
struct AwaitedCase
{
    const char *name;
    std::function<void(EngineAudio &, SentBlocks &)> awaitSlowMicrophone;
};

void PrintTo(const AwaitedCase &c, std::ostream *out)
{
    *out << c.name;
}

class SlowMicrophoneAwaited : public testing::TestWithParam<AwaitedCase>
{
};

TEST_P(SlowMicrophoneAwaited, ThePaceSendsTheOutsideSoundUntilItGivesBlocks)
{
    const auto microphones = std::make_shared<SlowMicrophoneProvider>();
    EngineDevices devices({}, {microphones});
    const std::atomic<AveObserver *> observer {nullptr};
    const EngineTrace trace;
    SentBlocks sent;
    EngineAudio audio(devices.audioProviders(), devices, observer, trace, 100,
                      [&](const int16_t *microphone, const int16_t *outside) {
                          sent.update([&](std::vector<SentBlock> &s) { s.push_back({microphone[0], outside[0]}); });
                      });
    audio.setOutsideInput(true);
    GetParam().awaitSlowMicrophone(audio, sent);

    // Blocks of the host numbered by their samples, fed ahead.
    const auto feed = [&](int16_t from, int16_t to) {
        for (int16_t number = from; number <= to; ++number) {
            const std::vector<int16_t> block(kBlock, number);
            ASSERT_EQ(audio.putOutside(reinterpret_cast<const unsigned char *>(block.data()), int(kBlock * 2),
                                       capture::kAudioSampleRate, 1, 2),
                      AveOk);
        }
    };
    const auto find = [](const std::vector<SentBlock> &blocks, int16_t number) {
        return std::find_if(blocks.begin(), blocks.end(), [&](const SentBlock &b) { return b.outside == number; });
    };
    const auto sentUpTo = [&](int16_t number) {
        return [&, number](const std::vector<SentBlock> &blocks) {
            return find(blocks, number) != blocks.end();
        };
    };
    feed(1, 10);
    ASSERT_TRUE(sent.waitUntil(sentUpTo(10))) << "the outside sound waited for the microphone";
    EXPECT_EQ(find(sent.value(), 10)->microphone, 0);

    // Once it gives blocks, they set the pace and carry the outside sound.
    *microphones->slowGiving = true;
    feed(11, 20);
    ASSERT_TRUE(sent.waitUntil(sentUpTo(20)));
    audio.stop();
    EXPECT_EQ(find(sent.value(), 20)->microphone, SlowMicrophoneProvider::kSlowSample);
}

INSTANTIATE_TEST_SUITE_P(Microphones, SlowMicrophoneAwaited,
                         testing::Values(AwaitedCase {"whenTheSendingStarts",
                                                      [](EngineAudio &audio, SentBlocks &) {
                                                          ASSERT_EQ(audio.selectMicrophone(1), AveOk);
                                                          ASSERT_EQ(audio.setPublicationNeeds(true, true), AveOk);
                                                      }},
                                         AwaitedCase {
                                             "whenChosenWhileAnotherSends",
                                             [](EngineAudio &audio, SentBlocks &sent) {
                                                 ASSERT_EQ(audio.selectMicrophone(0), AveOk);
                                                 ASSERT_EQ(audio.setPublicationNeeds(true, true), AveOk);
                                                 ASSERT_TRUE(sent.waitUntil([](const std::vector<SentBlock> &s) {
                                                     return !s.empty()
                                                         && s.back().microphone == SlowMicrophoneProvider::kReadySample;
                                                 }));
                                                 ASSERT_EQ(audio.selectMicrophone(1), AveOk);
                                             }}),
                         [](const testing::TestParamInfo<AwaitedCase> &info) { return info.param.name; });

} // namespace
