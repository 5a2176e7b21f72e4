// The reporter's verdict on a ratio whose sides' repetitions spread widely:
// measured again, then judged, or reported as not judged; never met or
// missed by whichever median the noise left.
#include "interleavedruns.h"
#include "ratioreporter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

constexpr int kRepetitions = 9;

// One side of a comparison, timed by hand: each repetition takes `ms`, but
// for the last of every nine in a measurement that is unsteady, which is
// held up twenty times as long (the median stays, the spread is 200 %).
struct Side
{
    double ms = 1;
    bool unsteadyFirst = false;
    bool unsteadyAgain = false;

    double msAt(int repetition) const
    {
        const bool unsteady = repetition < kRepetitions ? unsteadyFirst : unsteadyAgain;
        return unsteady && repetition % kRepetitions == kRepetitions - 1 ? ms * 20 : ms;
    }
};

struct Case
{
    std::string name;
    Side ours;
    Side reference;
    // Of the row and of its closing line.
    std::string verdict;
    // Of each side: one measurement, or two once measured again.
    int repetitions;
};

std::ostream &operator<<(std::ostream &out, const Case &c)
{
    return out << c.name;
}

void registerSide(const std::string &name, const Side &side, int *repetitions)
{
    benchmark::RegisterBenchmark(name.c_str(),
                                 [side, repetitions](benchmark::State &state) {
                                     for (auto _ : state)
                                         state.SetIterationTime(side.msAt(*repetitions) / 1000.0);
                                     ++*repetitions;
                                 })
        ->UseManualTime()
        ->Iterations(1);
}

// The line of `out` that starts with `start`; empty when there is none.
std::string lineStarting(const std::string &out, const std::string &start)
{
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(start, 0) == 0)
            return line;
    }
    return {};
}

class RatioReporterSpread : public testing::TestWithParam<Case>
{
protected:
    // The schedule the benchmarks run on: repetitions interleaved at random.
    static void SetUpTestSuite()
    {
        // The library keeps the program's name for every later report.
        static char program[] = "test_ratioreporter";
        char *argv[] = {program, nullptr};
        InterleavedRuns runs(1, argv, kRepetitions);
        benchmark::Initialize(&runs.argc(), runs.argv());
    }
};

TEST_P(RatioReporterSpread, JudgesOnlySteadyRepetitions)
{
    const Case &c = GetParam();
    int oursRepetitions = 0;
    int referenceRepetitions = 0;
    registerSide(c.name + "/ours", c.ours, &oursRepetitions);
    registerSide(c.name + "/reference", c.reference, &referenceRepetitions);
    RatioReporter reporter(
        {{"ours", "reference", "", 1.0, RatioReporter::Clock::Real, {RatioReporter::Goal::AtLeast, 2}}});
    std::ostringstream out;
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&out);
    benchmark::RunSpecifiedBenchmarks(&reporter, "^" + c.name + "/");

    EXPECT_EQ(oursRepetitions, c.repetitions);
    EXPECT_EQ(referenceRepetitions, c.repetitions);
    const std::string row = lineStarting(out.str(), "  " + c.name + " ");
    EXPECT_NE(row.find("goal at least 2.00: " + c.verdict), std::string::npos) << out.str();
    const std::string closing = lineStarting(out.str(), "goal | ours/reference: " + c.name + " | ");
    EXPECT_NE(closing.find(" | at least 2.00 | " + c.verdict), std::string::npos) << out.str();
}

const Side steady {1};
const Side steadyThrice {3};
const Side unsteady {1, true, true};
const Side unsteadyThrice {3, true, true};
const Side unsteadyAtFirst {1, true, false};

INSTANTIATE_TEST_SUITE_P(
    Rows, RatioReporterSpread,
    testing::Values(Case {"steady", steady, steadyThrice, "met", kRepetitions},
                    Case {"steady_missed", steadyThrice, steady, "NOT MET", kRepetitions},
                    Case {"ours_unsteady", unsteady, steadyThrice,
                          "not judged (repetitions of ours spread 204 %, over 50 %)", 2 * kRepetitions},
                    Case {"reference_unsteady", steady, unsteadyThrice,
                          "not judged (repetitions of reference spread 204 %, over 50 %)", 2 * kRepetitions},
                    Case {"both_unsteady", unsteady, unsteadyThrice,
                          "not judged (repetitions of ours spread 204 %, reference spread 204 %, over 50 %)",
                          2 * kRepetitions},
                    Case {"steady_when_measured_again", unsteadyAtFirst, steadyThrice, "met", 2 * kRepetitions}),
    [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

} // namespace
