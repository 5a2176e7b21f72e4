// Outside sound on a clock of the test's own: a host feeds pieces of its
// sound on its clock, late now and then, and the sending takes its turn every
// 20 ms. What goes out is the host's sound as it was fed, each block within a
// turn of when it was due and had come; a host that stops is stood in for by
// silence, and followed again when it feeds again.
#include "aveerror.h"
#include "outsidesound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <vector>

namespace {

constexpr size_t kBlock = capture::kAudioBlockSamples;
constexpr double kTurnMs = 20;
// The sending's turns come this long after the host's pace.
constexpr double kTurnPhaseMs = 7;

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

    OutsideSound outside;
    outside.setInput(true);
    outside.setSending(true);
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
    OutsideSound outside;
    outside.setInput(true);
    outside.setSending(true);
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

} // namespace
