// Outside sound on a clock of the test's own: a host feeds pieces of its
// sound on its clock, late now and then, and the sending takes its turn every
// 20 ms. What goes out is the host's sound as it was fed, each block within a
// turn of when it was due and had come; a host that stops is stood in for by
// silence, and followed again when it feeds again.
#include "aveerror.h"
#include "outsidesound.h"
#include "soundbursts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <vector>

namespace {

constexpr size_t kBlock = capture::kAudioBlockSamples;
constexpr double kTurnMs = 20;
constexpr double kSampleMs = 1000.0 / capture::kAudioSampleRate;
// The sending's turns come this long after the host's pace.
constexpr double kTurnPhaseMs = 7;

// Outside sound taken in, as while a publication sends it.
struct SentOutsideSound : OutsideSound
{
    SentOutsideSound()
    {
        setInput(true);
        setSending(true);
    }
};

int put(OutsideSound &outside, const int16_t *samples, size_t count)
{
    return outside.put(reinterpret_cast<const unsigned char *>(samples), int(count * sizeof(int16_t)));
}

struct HostCase
{
    const char *name;
    double pieceMs;
    // How late the host feeds piece k, in ms.
    std::function<double(size_t piece)> lateMs;
};

void PrintTo(const HostCase &c, std::ostream *out)
{
    *out << c.name;
}

class OutsideSoundFollowsTheHost : public testing::TestWithParam<HostCase>
{
};

TEST_P(OutsideSoundFollowsTheHost, SendsItsSoundAsFedWithinATurnOfItsTime)
{
    const HostCase &host = GetParam();
    // Six seconds of sound, no sample of it silent.
    std::vector<int16_t> sound(300 * kBlock);
    for (size_t i = 0; i < sound.size(); ++i)
        sound[i] = int16_t(1 + i % 1000);
    const size_t pieceSamples = size_t(host.pieceMs * capture::kAudioSampleRate / 1000);
    const size_t pieces = (sound.size() + pieceSamples - 1) / pieceSamples;
    std::vector<double> fedAtMs(pieces);
    for (size_t piece = 0; piece < pieces; ++piece)
        fedAtMs[piece] = double(piece) * host.pieceMs + host.lateMs(piece);

    SentOutsideSound outside;
    std::vector<int16_t> sent;
    std::vector<double> sentAtMs; // per block sent
    size_t fed = 0;
    // The turns of the sound's time and two seconds more.
    const size_t turns = sound.size() / kBlock + 100;
    for (double turnMs = kTurnPhaseMs; turnMs < double(turns) * kTurnMs; turnMs += kTurnMs) {
        // A late piece holds back those behind it.
        for (; fed < pieces && *std::max_element(fedAtMs.begin(), fedAtMs.begin() + long(fed) + 1) <= turnMs; ++fed) {
            const size_t from = fed * pieceSamples;
            ASSERT_EQ(put(outside, sound.data() + from, std::min(pieceSamples, sound.size() - from)), AveOk);
        }
        const std::vector<int16_t> due = outside.takeDue();
        ASSERT_EQ(due.size() % kBlock, 0u);
        sent.insert(sent.end(), due.begin(), due.end());
        sentAtMs.insert(sentAtMs.end(), due.size() / kBlock, turnMs);
    }

    // Silence until the host's sound, then all of it as it was fed.
    const auto start = std::find_if(sent.begin(), sent.end(), [](int16_t s) { return s != 0; });
    ASSERT_EQ((start - sent.begin()) % long(kBlock), 0);
    ASSERT_GE(sent.end() - start, long(sound.size()));
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), start));
    const size_t first = size_t(start - sent.begin()) / kBlock;
    double latestMs = 0;
    for (size_t block = 0; block < sound.size() / kBlock; ++block) {
        const size_t lastPiece = ((block + 1) * kBlock - 1) / pieceSamples;
        const double cameMs = *std::max_element(fedAtMs.begin(), fedAtMs.begin() + long(lastPiece) + 1);
        const double dueMs = double(block) * kTurnMs;
        latestMs = std::max(latestMs, sentAtMs[first + block] - std::max(cameMs, dueMs));
    }
    EXPECT_LE(latestMs, kTurnMs);
}

INSTANTIATE_TEST_SUITE_P(Hosts, OutsideSoundFollowsTheHost,
                         testing::Values(HostCase {"of20msOnTime", 20,
                                                   [](size_t) {
                                                       return 0.0;
                                                   }},
                                         HostCase {"of625msOnTime", 625,
                                                   [](size_t) {
                                                       return 0.0;
                                                   }},
                                         HostCase {"of1sOnTime", 1000,
                                                   [](size_t) {
                                                       return 0.0;
                                                   }},
                                         // A host on a busy machine: now and then 50 ms late, once
                                         // 280 ms, each time catching up at once.
                                         HostCase {"of20msLateNowAndThen", 20,
                                                   [](size_t piece) {
                                                       return piece == 100 ? 280.0 : piece % 37 == 5 ? 50.0 : 0.0;
                                                   }},
                                         HostCase {"of625msLate", 625,
                                                   [](size_t piece) {
                                                       return piece % 2 ? 45.0 : 0.0;
                                                   }}),
                         [](const testing::TestParamInfo<HostCase> &info) { return info.param.name; });

// A host that fed two blocks and a half and stopped: its blocks go, the
// sending waits for it as long as it follows a late host, then sends the
// half block and silence; once the host feeds again it is followed again.
TEST(OutsideSoundOfAHostThatStops, IsStoodInForBySilence)
{
    SentOutsideSound outside;
    const std::vector<int16_t> said(5 * kBlock / 2, 100);
    ASSERT_EQ(put(outside, said.data(), said.size()), AveOk);
    EXPECT_EQ(outside.takeDue(), std::vector<int16_t>(said.begin(), said.begin() + long(kBlock)));
    EXPECT_EQ(outside.takeDue().size(), kBlock);
    for (size_t turn = 0; turn < OutsideSound::kFollowedBlocks; ++turn)
        ASSERT_TRUE(outside.takeDue().empty()) << "turn " << turn;
    std::vector<int16_t> last(kBlock, 0);
    std::fill(last.begin(), last.begin() + long(kBlock / 2), int16_t(100));
    EXPECT_EQ(outside.takeDue(), last);
    EXPECT_EQ(outside.takeDue(), std::vector<int16_t>(kBlock, 0));

    const std::vector<int16_t> again(kBlock, 200);
    ASSERT_EQ(put(outside, again.data(), again.size()), AveOk);
    EXPECT_EQ(outside.takeDue(), again);
    EXPECT_TRUE(outside.takeDue().empty());
}

// A host whose sound comes on a clock of its own, 20 ms pieces on it, for a
// lesson of 10 minutes: a host on a faster clock is drawn back in the pauses
// between its words, none of which loses a sample, and stays in step; one
// at the sending's pace loses nothing at all.
struct ClockCase
{
    const char *name;
    double fastPercent;
    size_t pieceSamples;
};

void PrintTo(const ClockCase &c, std::ostream *out)
{
    *out << c.name;
}

class OutsideSoundOnAnotherClock : public testing::TestWithParam<ClockCase>
{
};

TEST_P(OutsideSoundOnAnotherClock, IsDrawnBackInItsPausesOnly)
{
    const ClockCase &host = GetParam();
    const std::vector<int16_t> sound = toneWords(10 * 60);
    // Sample i is the host's at i * kSampleMs on its clock, earlier on the sending's.
    const double hostMsPerSample = kSampleMs / (1 + host.fastPercent / 100);

    SentOutsideSound outside;
    std::vector<int16_t> sent;
    std::vector<double> sentAtMs; // per block sent
    size_t fed = 0;
    size_t refused = 0;
    for (double turnMs = kTurnPhaseMs; fed < sound.size() || sent.size() < sound.size() + 10 * kBlock;
         turnMs += kTurnMs) {
        for (; fed < sound.size() && double(fed) * hostMsPerSample <= turnMs; fed += host.pieceSamples) {
            if (put(outside, sound.data() + fed, std::min(host.pieceSamples, sound.size() - fed)) != AveOk)
                ++refused;
        }
        const std::vector<int16_t> due = outside.takeDue();
        sent.insert(sent.end(), due.begin(), due.end());
        sentAtMs.insert(sentAtMs.end(), due.size() / kBlock, turnMs);
    }
    EXPECT_EQ(refused, 0u) << "pieces refused";

    const std::vector<SoundBurst> spoken = findBursts(sound);
    const std::vector<SoundBurst> heard = findBursts(sent);
    ASSERT_EQ(heard.size(), spoken.size()) << "words sent";
    double latestMs = 0;
    size_t wordsCut = 0;
    for (size_t word = 0; word < spoken.size(); ++word) {
        const SoundBurst &said = spoken[word];
        const SoundBurst &out = heard[word];
        wordsCut += out.end - out.start != said.end - said.start
            || !std::equal(sound.begin() + long(said.start), sound.begin() + long(said.end),
                           sent.begin() + long(out.start));
        latestMs = std::max(latestMs, sentAtMs[out.start / kBlock] - double(said.start) * hostMsPerSample);
    }
    EXPECT_EQ(wordsCut, 0u) << "words not sent as spoken";
    std::printf("[ %s: words sent at most %.0f ms after their time ]\n", host.name, latestMs);
    if (host.fastPercent == 0) {
        const auto start = std::find_if(sent.begin(), sent.end(), [](int16_t s) { return s != 0; });
        const auto first = std::find_if(sound.begin(), sound.end(), [](int16_t s) { return s != 0; });
        ASSERT_GE(sent.end() - start, sound.end() - first);
        EXPECT_TRUE(std::equal(first, sound.end(), start)) << "a host at the sending's pace was drawn back";
    }
    EXPECT_LE(latestMs, 150.0);
}

INSTANTIATE_TEST_SUITE_P(Clocks, OutsideSoundOnAnotherClock,
                         testing::Values(ClockCase {"atThePace", 0, kBlock},
                                         ClockCase {"halfAPercentFast", 0.5, kBlock},
                                         ClockCase {"onePercentFast", 1, kBlock},
                                         ClockCase {"atThePaceIn1sPieces", 0, 50 * kBlock},
                                         ClockCase {"onePercentFastIn1sPieces", 1, 50 * kBlock}),
                         [](const testing::TestParamInfo<ClockCase> &info) { return info.param.name; });

// Where the microphone sets the pace, a host late once, catching up at once:
// the microphone's turns it missed make its sound as much later (and left a
// gap where they went without it). Missed in a pause, that much of the pause
// goes at once and the next word is in step; missed in a word, it is drawn
// back in the pauses after, so the words are in step again soon. A block
// stays in reserve either way.
struct LateHostCase
{
    const char *name;
    bool inAPause;
    double lateMs;
};

void PrintTo(const LateHostCase &c, std::ostream *out)
{
    *out << c.name;
}

class OutsideSoundWithTheMicrophone : public testing::TestWithParam<LateHostCase>
{
};

TEST_P(OutsideSoundWithTheMicrophone, IsInStepSoonAfterTheHostWasLate)
{
    const std::vector<int16_t> sound = toneWords(10);
    const std::vector<SoundBurst> spoken = findBursts(sound);
    // Late from a block into the first pause of 350 ms after the first
    // second, or from the middle of the word before it (a gap of that length
    // does not split it).
    const auto pause = std::find_if(spoken.begin() + 1, spoken.end(), [](const SoundBurst &word) {
        return word.start > capture::kAudioSampleRate && (&word)[0].start - (&word)[-1].end >= 350 / kSampleMs;
    });
    ASSERT_NE(pause, spoken.end());
    const size_t latePiece
        = GetParam().inAPause ? (pause - 1)->end / kBlock + 1 : ((pause - 1)->start + (pause - 1)->end) / 2 / kBlock;
    const double lateMs = GetParam().lateMs;
    const double lateFromMs = double(latePiece) * kTurnMs;
    const size_t pieces = sound.size() / kBlock;
    SentOutsideSound outside;
    std::vector<int16_t> sent;
    size_t fed = 0;
    // The late piece holds back those behind it.
    const auto cameMs = [&](size_t piece) {
        return std::max(double(piece) * kTurnMs, piece >= latePiece ? lateFromMs + lateMs : 0);
    };
    for (double turnMs = kTurnPhaseMs; sent.size() < sound.size() + 50 * kBlock; turnMs += kTurnMs) {
        for (; fed < pieces && cameMs(fed) <= turnMs; ++fed) {
            ASSERT_EQ(put(outside, sound.data() + fed * kBlock, kBlock), AveOk);
        }
        std::vector<int16_t> block(kBlock, 0);
        outside.takeBlock(block.data());
        sent.insert(sent.end(), block.begin(), block.end());
    }

    const std::vector<SoundBurst> heard = findBursts(sent);
    ASSERT_EQ(heard.size(), spoken.size()) << "words sent";
    // Each turn sends a block: a word's lateness is how far on it went out.
    const double backInStepMs = GetParam().inAPause ? 0 : lateFromMs + lateMs + 1500;
    for (size_t word = 0; word < spoken.size(); ++word) {
        const double saidMs = double(spoken[word].start) * kSampleMs;
        const double wentOutMs = double(heard[word].start) * kSampleMs - saidMs;
        if (saidMs < lateFromMs || saidMs > backInStepMs) {
            EXPECT_LE(wentOutMs, 2 * kTurnMs)
                << "word " << word << " at " << saidMs << " ms went out " << wentOutMs << " ms late";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Hosts, OutsideSoundWithTheMicrophone,
                         testing::Values(LateHostCase {"60msLateInAWord", false, 60},
                                         LateHostCase {"280msLateInAPause", true, 280}),
                         [](const testing::TestParamInfo<LateHostCase> &info) { return info.param.name; });

// What waits when the sending stops is dropped: a turn that the sending's
// pace or the microphone still takes after the stop sends none of it.
TEST(OutsideSoundWhenTheSendingStops, IsDropped)
{
    SentOutsideSound outside;
    const std::vector<int16_t> said(3 * kBlock, 100);
    ASSERT_EQ(put(outside, said.data(), said.size()), AveOk);
    outside.setSending(false);
    const std::vector<int16_t> due = outside.takeDue();
    EXPECT_TRUE(std::all_of(due.begin(), due.end(), [](int16_t s) { return s == 0; }));
    std::vector<int16_t> block(kBlock, 0);
    outside.takeBlock(block.data());
    EXPECT_EQ(block, std::vector<int16_t>(kBlock, 0));
    EXPECT_EQ(put(outside, said.data(), said.size()), AveErrWrongState);
}

} // namespace
