// The playout buffer on a clock of the test's own: a sender speaks in bursts
// (words of a tone between pauses) a 20 ms block at a time, the blocks reach
// the buffer over a link that delays them unevenly, and a speaker asks for a
// block every 20 ms of its own clock. Each word's start is found where it
// was spoken and where it was heard: the delay between them settles near
// what the link's unevenness needs, stays bounded, and no word is lost, cut
// short or squeezed.
#include "playoutbuffer.h"
#include "soundbursts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using namespace capture;

namespace {

constexpr size_t kBlock = kAudioBlockSamples;
constexpr double kBlockMs = 20;
constexpr double kSampleMs = 1000.0 / kAudioSampleRate;

// Words of 160 to 600 ms of a voice-like tone (120 to 300 Hz), pauses of 120
// to 400 ms, and a long pause from kLongPauseS on, where the tests' links
// stall or stop.
constexpr double kLongPauseS = 30;
constexpr double kLongPauseLengthS = 1.5;

std::vector<int16_t> speech(double seconds)
{
    std::mt19937 random(7);
    std::vector<int16_t> sound;
    const auto at = [](double s) {
        return size_t(s * kAudioSampleRate);
    };
    std::uniform_int_distribution<size_t> wordLength(at(0.16), at(0.6));
    std::uniform_int_distribution<size_t> pauseLength(at(0.12), at(0.4));
    std::uniform_real_distribution<double> pitch(120, 300);
    bool longPauseMade = false;
    while (sound.size() < at(seconds)) {
        sound.insert(sound.end(), pauseLength(random), int16_t(0));
        const size_t length = wordLength(random);
        const double hz = pitch(random);
        if (!longPauseMade && sound.size() + length > at(kLongPauseS)) {
            sound.resize(std::max(sound.size(), at(kLongPauseS + kLongPauseLengthS)));
            longPauseMade = true;
        }
        for (size_t i = 0; i < length; ++i)
            sound.push_back(int16_t(std::lround(8000 * std::sin(2 * M_PI * hz * double(i) / kAudioSampleRate))));
    }
    sound.resize(at(seconds));
    return sound;
}

// When block n (sent at n * 20 ms) reaches the buffer, in milliseconds;
// infinity for a block that never does.
using Link = std::function<double(size_t block)>;

struct LinkCase
{
    std::string name;
    Link link;
    double speakerClock; // the speaker's 20 ms, in the sender's milliseconds
    double settledAfterS; // words spoken from then on are checked
    double settledDelayMs; // their delay stays below
};

void PrintTo(const LinkCase &c, std::ostream *out)
{
    *out << c.name;
}

struct Heard
{
    std::vector<std::pair<double, double>> delaysMs; // (spoken at, delay) per word, in order
    size_t wordsSpoken = 0;
    size_t wordsHeard = 0;
    size_t shortWords = 0; // heard much shorter than spoken
    size_t settledGapSamples = 0;
    size_t settledCutSamples = 0; // heard shorter than spoken: squeezed out
    size_t settledSamples = 0;
    size_t deepestSamples = 0;
};

// Plays the speech through the link into a buffer that a speaker empties,
// and compares what was heard with what was spoken.
Heard playThrough(const LinkCase &c, const std::vector<int16_t> &spoken)
{
    const size_t blocks = spoken.size() / kBlock;
    PlayoutBuffer buffer;
    std::vector<int16_t> played;
    std::vector<double> playedAtMs; // per played block
    size_t next = 0;
    double lastArrival = 0;
    Heard heard;
    // The speaker starts a third of a block after the first sound was sent.
    // The speaker plays on a second longer, for what was still on its way.
    for (double pullMs = kBlockMs / 3; played.size() < spoken.size() + kAudioSampleRate; pullMs += c.speakerClock) {
        // Blocks come in order: one that is late holds back those behind it.
        for (; next < blocks; ++next) {
            const double arrival = c.link(next);
            if (std::isinf(arrival))
                continue;
            if (std::max(lastArrival, arrival) > pullMs)
                break;
            lastArrival = std::max(lastArrival, arrival);
            EXPECT_TRUE(buffer.push(spoken.data() + next * kBlock, kBlock));
        }
        heard.deepestSamples = std::max(heard.deepestSamples, buffer.depth());
        played.resize(played.size() + kBlock);
        buffer.pull(played.data() + played.size() - kBlock);
        playedAtMs.push_back(pullMs);
    }
    // A sample is spoken (heard) over the 20 ms after its block was sent (asked for).
    const std::vector<SoundBurst> words = findBursts(spoken);
    const std::vector<SoundBurst> heardWords = findBursts(played);
    heard.wordsSpoken = words.size();
    heard.wordsHeard = heardWords.size();
    for (size_t i = 0; i < std::min(words.size(), heardWords.size()); ++i) {
        const double spokenMs = double(words[i].start) * kSampleMs;
        const size_t start = heardWords[i].start;
        const double heardMs = playedAtMs[start / kBlock] + double(start % kBlock) * kSampleMs;
        heard.delaysMs.emplace_back(spokenMs, heardMs - spokenMs);
        const size_t spokenLength = words[i].end - words[i].start;
        heard.shortWords += 10 * (heardWords[i].end - heardWords[i].start) < 8 * spokenLength;
        if (spokenMs >= c.settledAfterS * 1000) {
            heard.settledGapSamples += heardWords[i].gapSamples;
            const size_t heardLength = heardWords[i].end - heardWords[i].start - heardWords[i].gapSamples;
            heard.settledCutSamples += spokenLength - std::min(spokenLength, heardLength);
            heard.settledSamples += spokenLength;
        }
    }
    return heard;
}

class PlayoutBufferLinks : public testing::TestWithParam<LinkCase>
{
};

TEST_P(PlayoutBufferLinks, DelaySettlesBoundedWithoutLosingWords)
{
    const LinkCase &c = GetParam();
    const Heard heard = playThrough(c, speech(75));
    ASSERT_EQ(heard.wordsHeard, heard.wordsSpoken);
    EXPECT_EQ(heard.shortWords, 0u);
    for (const auto &[spokenMs, delayMs] : heard.delaysMs) {
        EXPECT_GE(delayMs, 0) << "spoken at " << spokenMs << " ms";
        if (spokenMs >= c.settledAfterS * 1000) {
            EXPECT_LE(delayMs, c.settledDelayMs) << "spoken at " << spokenMs << " ms";
        }
    }
    EXPECT_LE(heard.settledGapSamples * 500, heard.settledSamples)
        << heard.settledGapSamples << " of " << heard.settledSamples << " samples lost";
    EXPECT_LE(heard.settledCutSamples * 200, heard.settledSamples)
        << heard.settledCutSamples << " of " << heard.settledSamples << " samples squeezed out";
    // However the link behaved, little more than a second ever waits.
    EXPECT_LE(heard.deepestSamples, size_t(kAudioSampleRate));
}

Link evenly(double ms)
{
    return [ms](size_t block) {
        return double(block) * kBlockMs + ms;
    };
}

// Each block late by a seeded amount between the two.
Link unevenly(double leastMs, double mostMs)
{
    return [=](size_t block) {
        std::mt19937 random(unsigned(block) * 2654435761u);
        return double(block) * kBlockMs + std::uniform_real_distribution<double>(leastMs, mostMs)(random);
    };
}

// Evenly, but what is sent in [fromS, fromS + forMs) is held and handed over
// at once, and again every everyS after.
Link stalling(double fromS, double forMs, double everyS)
{
    return [=](size_t block) {
        const double sent = double(block) * kBlockMs;
        const double into = sent < fromS * 1000 ? everyS * 1000 : std::fmod(sent - fromS * 1000, everyS * 1000);
        return into < forMs ? sent - into + forMs + 1 : sent + 1;
    };
}

// Evenly, but nothing is sent for a second from fromS on.
Link stopping(double fromS)
{
    return [=](size_t block) {
        const double sent = double(block) * kBlockMs;
        return sent >= fromS * 1000 && sent < fromS * 1000 + 1000 ? std::numeric_limits<double>::infinity() : sent + 1;
    };
}

constexpr double kInPause = kLongPauseS + 0.1;

INSTANTIATE_TEST_SUITE_P(Links, PlayoutBufferLinks,
                         testing::Values(
                             // Blocks taken as they come: a block's wait and a margin.
                             LinkCase {"even", evenly(1), kBlockMs, 10, 30},
                             // 0 to 30 ms late each: the reserve covers that, hardly more.
                             LinkCase {"jitter", unevenly(0, 30), kBlockMs, 10, 75},
                             // One stall of 300 ms, then all at once: drawn back to the even
                             // delay once the stall is out of the buffer's memory.
                             LinkCase {"oneBurst", stalling(kInPause, 300, 1e6), kBlockMs, kInPause + 10, 30},
                             // A stall of 60 ms every 2 s: the reserve keeps covering it.
                             LinkCase {"burstsAgain", stalling(5, 60, 2), kBlockMs, 10, 100},
                             // The sender stops for a second: once it is back, the sound plays as
                             // soon as at the first start.
                             LinkCase {"senderStops", stopping(kInPause), kBlockMs, kInPause + 2, 32},
                             // The speaker's clock runs 1 % fast, then 1 % slow: the delay neither
                             // runs out nor piles up.
                             LinkCase {"fastSpeaker", evenly(1), kBlockMs * 0.99, 10, 45},
                             LinkCase {"slowSpeaker", evenly(1), kBlockMs * 1.01, 10, 45}),
                         [](const testing::TestParamInfo<LinkCase> &info) { return info.param.name; });

// The end of what was said may come with no more sound behind it to make a
// reserve: it plays all the same.
TEST(PlayoutBuffer, ALastPieceWithoutAReservePlays)
{
    PlayoutBuffer buffer;
    const std::vector<int16_t> piece(kBlock, 3000);
    ASSERT_TRUE(buffer.push(piece.data(), piece.size()));
    std::vector<int16_t> played(10 * kBlock);
    for (size_t block = 0; block < 10; ++block)
        buffer.pull(played.data() + block * kBlock);
    EXPECT_GE(std::count(played.begin(), played.end(), int16_t(3000)), long(kBlock / 2));
}

} // namespace
