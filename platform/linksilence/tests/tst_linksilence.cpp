#include "linksilence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A link's life on a clock of the test's: at each time either the peer says
// something ('h') or the link beats ('b', with whether it found the peer
// silent and, where given, when its next beat is due).
struct Step
{
    char what;
    int64_t atMs;
    bool silent = false;
    int nextInMs = -1;
};

struct SilenceCase
{
    const char *what;
    std::vector<Step> steps;
};

void PrintTo(const SilenceCase &c, std::ostream *os)
{
    *os << c.what;
}

class Silence : public testing::TestWithParam<SilenceCase>
{
};

} // namespace

TEST_P(Silence, IsNothingHeardForTheLimitOverAsManyBeats)
{
    const SilenceCase c = GetParam();
    LinkSilence silence(100, 300);
    silence.restart(0);
    for (const Step &step : c.steps) {
        if (step.what == 'h') {
            silence.heard(step.atMs);
        } else {
            EXPECT_EQ(silence.silentAtBeat(step.atMs), step.silent) << c.what << ", beat at " << step.atMs << " ms";
        }
        if (step.what == 'b' && step.nextInMs >= 0) {
            EXPECT_EQ(silence.nextBeatInMs(step.atMs), step.nextInMs) << c.what << ", beat at " << step.atMs << " ms";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Link, Silence,
    testing::Values(
        SilenceCase {"a peer that never answers", {{'b', 100}, {'b', 200}, {'b', 300, true}}},
        SilenceCase {"a peer heard at each beat",
                     {{'h', 90}, {'b', 100}, {'h', 190}, {'b', 200}, {'h', 290}, {'b', 300}, {'h', 390}, {'b', 400}}},
        SilenceCase {"answers late, within the limit",
                     {{'b', 100},
                      {'b', 200},
                      {'h', 280},
                      {'b', 300},
                      {'b', 400},
                      {'b', 500},
                      {'h', 560},
                      {'b', 600},
                      {'b', 700},
                      {'b', 800},
                      {'b', 900, true}}},
        SilenceCase {"our own beat held up", {{'b', 100}, {'b', 5000}, {'h', 5010}, {'b', 5100}, {'b', 5200}}},
        SilenceCase {"beats of our own that come early", {{'b', 100}, {'b', 150}, {'b', 250}, {'b', 310, true}}},
        // The limit is kept, not the beat after it: an opening whose third
        // beat comes a little early, and a peer that last answered just after
        // a beat, are judged when the limit comes.
        SilenceCase {"an opening nobody answers, its third beat early",
                     {{'b', 100, false, 100}, {'b', 200, false, 100}, {'b', 297, false, 3}, {'b', 300, true}}},
        SilenceCase {"silent since just after a beat",
                     {{'b', 100, false, 100},
                      {'h', 101},
                      {'b', 200, false, 100},
                      {'b', 300, false, 100},
                      {'b', 400, false, 1},
                      {'b', 401, true}}},
        SilenceCase {"last heard in the very millisecond of a beat",
                     {{'b', 100},
                      {'h', 100},
                      {'b', 200, false, 100},
                      {'b', 300, false, 100},
                      {'b', 400, false, 10},
                      {'b', 410, true}}},
        // Heard meanwhile, the beats go on at their pace.
        SilenceCase {"heard before the limit", {{'b', 100}, {'b', 200}, {'h', 250}, {'b', 297, false, 100}}}));
