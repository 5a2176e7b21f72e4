// What the level reports of played streams make of the host's sound lines.
#include "soundtally.h"

#include <gtest/gtest.h>

namespace {

using Levels = std::vector<std::pair<std::string, int>>;

// A stream's first sound is told once; each second gives the loudest report
// of every stream heard so far, 0 for one that went quiet.
TEST(SoundTally, FirstSoundOnceAndTheLoudestEachSecond)
{
    SoundTally tally;
    EXPECT_TRUE(tally.heard("s1", 10));
    EXPECT_FALSE(tally.heard("s1", 40));
    EXPECT_FALSE(tally.heard("s1", 20));
    EXPECT_TRUE(tally.heard("s2", 0));
    EXPECT_EQ(tally.second(), (Levels {{"s1", 40}, {"s2", 0}}));

    EXPECT_FALSE(tally.heard("s2", 7));
    EXPECT_EQ(tally.second(), (Levels {{"s1", 0}, {"s2", 7}}));

    tally.restart("s1");
    EXPECT_EQ(tally.second(), (Levels {{"s2", 0}}));
    EXPECT_TRUE(tally.heard("s1", 3));
}

} // namespace
