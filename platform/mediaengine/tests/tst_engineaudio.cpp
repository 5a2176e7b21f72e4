// The engine's sending pace, with publications that send outside sound only
// and a sending that stalls once: what the host fed meanwhile goes out at
// once after the stall, so the host is not heard late ever after.
#include "aveerror.h"
#include "engineaudio.h"
#include "pacedworker.h"
#include "tonecheck.h"
#include "tonemicrophone.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

namespace {

constexpr size_t kBlock = capture::kAudioBlockSamples;
constexpr double kMarkerHz = 1000;
constexpr std::chrono::seconds kStall {1};

struct Sent
{
    std::vector<int16_t> outside;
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
    constexpr size_t kNotYet = std::numeric_limits<size_t>::max();
    std::atomic<size_t> sentWhenMarked {kNotYet};
    capture::PacedWorker host;
    host.start(capture::Pace {capture::kAudioBlockDuration, capture::kSoundCatchUpBound, "host"}, [&] {
        const bool mark = marking;
        const std::vector<int16_t> &piece = mark ? marker : silence;
        audio.putOutside(reinterpret_cast<const unsigned char *>(piece.data()), int(kBlock * 2),
                         capture::kAudioSampleRate, 1, 2);
        if (mark && sentWhenMarked == kNotYet)
            sentWhenMarked = sent.value().outside.size();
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
    size_t markerSentAt = 0;
    ASSERT_TRUE(sent.waitUntil([&](const Sent &s) {
        const size_t from = sentWhenMarked;
        for (size_t start = from; from != kNotYet && start + kBlock <= s.outside.size(); start += kBlock)
            if (toneAmplitude(s.outside.data() + start, kBlock, kMarkerHz) > 2000) {
                markerSentAt = start;
                return true;
            }
        return false;
    }));
    host.stop();
    audio.stop();
    // Counted in the sound sent since the marker was first fed, so that a
    // test thread that looks late does not count.
    const long long lateMs = static_cast<long long>((markerSentAt - sentWhenMarked) / kBlock) * 20;
    EXPECT_LT(lateMs, 120) << "the marker went out " << lateMs << " ms after it was fed";
    std::printf("[ marker sent %lld ms after it was fed ]\n", lateMs);
}

} // namespace
