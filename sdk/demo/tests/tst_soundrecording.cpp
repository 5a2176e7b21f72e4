// The time of the sound a host saves is the time it played: a rest of the
// speaker is kept as silence, a late delivery of its blocks is not, however
// late, once the blocks it owes have come.
#include "soundrecording.h"
#include "wavfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

using Clock = SoundRecording::Clock;
using std::chrono::milliseconds;

constexpr size_t kBlock = 320; // 20 ms

// Blocks of sound handed over at these times, in ms from the start.
struct RecordingCase
{
    const char *name;
    std::vector<int> deliveredAtMs;
    // The file's sound: how many blocks of silence follow the first `before`.
    size_t before;
    size_t silentBlocks;
};

void PrintTo(const RecordingCase &c, std::ostream *out)
{
    *out << c.name;
}

std::vector<int> steady(int fromMs, int blocks)
{
    std::vector<int> times;
    for (int i = 0; i < blocks; ++i)
        times.push_back(fromMs + 20 * i);
    return times;
}

std::vector<int> joined(std::vector<int> first, const std::vector<int> &second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class SoundRecordingTime : public testing::TestWithParam<RecordingCase>
{
};

// Each block carries a value of its own, so that where the recording says a
// block lies is checked against where the saved sound has it.
TEST_P(SoundRecordingTime, KeepsThePlayedTime)
{
    const RecordingCase &c = GetParam();
    SoundRecording recording;
    const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
    for (size_t i = 0; i < c.deliveredAtMs.size(); ++i) {
        const std::vector<int16_t> block(kBlock, int16_t(1000 + i));
        recording.add(reinterpret_cast<const unsigned char *>(block.data()), kBlock * 2,
                      start + milliseconds(c.deliveredAtMs[i]));
    }

    const std::string path = (std::filesystem::temp_directory_path()
                              / ("soundrecording-" + std::to_string(::getpid()) + "-" + c.name + ".wav"))
                                 .string();
    std::string error;
    ASSERT_TRUE(recording.save(path, error)) << error;
    std::vector<int16_t> saved;
    ASSERT_TRUE(capture::readWavFile(path, saved, error)) << error;
    std::filesystem::remove(path);

    ASSERT_EQ(saved.size(), (c.deliveredAtMs.size() + c.silentBlocks) * kBlock);
    const auto silentFrom = saved.begin() + long(c.before * kBlock);
    const auto silentTo = silentFrom + long(c.silentBlocks * kBlock);
    EXPECT_TRUE(std::all_of(silentFrom, silentTo, [](int16_t s) { return s == 0; }));
    const std::vector<SoundRecording::PlayedBlock> blocks = recording.playedBlocks();
    ASSERT_EQ(blocks.size(), c.deliveredAtMs.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        const size_t expectedAt = (i < c.before ? i : i + c.silentBlocks) * kBlock;
        EXPECT_EQ(blocks[i].playedAt, start + milliseconds(c.deliveredAtMs[i])) << "block " << i;
        ASSERT_EQ(blocks[i].sample, expectedAt) << "block " << i;
        const auto first = saved.begin() + long(expectedAt);
        EXPECT_TRUE(std::all_of(first, first + long(kBlock), [&](int16_t s) { return s == int16_t(1000 + i); }))
            << "block " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SoundRecordingTime,
    testing::Values(RecordingCase {"Steady", steady(20, 50), 50, 0},
                    // 300 ms late, then the owed blocks all at once.
                    RecordingCase {"LateDelivery", joined(steady(20, 5), std::vector<int>(15, 400)), 20, 0},
                    // The speaker held up 700 ms, longer than a
                    // late delivery, then catching up.
                    RecordingCase {"HeldUpSpeakerCatchesUp", joined(steady(20, 5), std::vector<int>(35, 800)), 40, 0},
                    // The speaker rested 3 s: no stream played.
                    RecordingCase {"Rest", joined(steady(20, 5), steady(3120, 5)), 5, 150}),
    testing::PrintToStringParamName());

} // namespace
