// A pace of 20 ms on a clock of the test's own, as a source of sound keeps
// it on a busy machine: its thread wakes late now and then, or stalls. Over
// a minute it gives as many ticks as a minute holds, making up at once what
// a late wake cost (a late start of its thread too); a stall past its bound
// is not made up, and said once.
#include "pacedworker.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <random>
#include <vector>

using namespace capture;
using namespace std::chrono;

namespace {

constexpr auto kInterval = milliseconds(20);
constexpr auto kBound = milliseconds(300);
constexpr auto kRun = seconds(60);

// How late the thread wakes from its wait for the tick of a wake number.
using Lateness = std::function<microseconds(size_t wake)>;

struct Ticks
{
    size_t ticks = 0;
    std::vector<microseconds> fellBehind;
};

// Ticks for kRun; a tick takes no time, a wait ends late by the lateness,
// and a tick already due goes at once.
Ticks runPace(const Lateness &lateness)
{
    const PaceSchedule::Clock::time_point start {};
    PaceSchedule schedule(Pace {kInterval, kBound, "test"}, start);
    Ticks run;
    auto now = start;
    for (size_t wake = 0; now - start < kRun; ++wake) {
        ++run.ticks;
        microseconds fellBehind;
        const auto due = schedule.next(now, fellBehind);
        if (fellBehind.count() > 0)
            run.fellBehind.push_back(fellBehind);
        now = due > now ? due + lateness(wake) : now;
    }
    return run;
}

struct PaceCase
{
    const char *name;
    Lateness lateness;
    size_t ticks; // in the minute, give or take one
    size_t fellBehind; // times the pace went on from now
};

void PrintTo(const PaceCase &c, std::ostream *out)
{
    *out << c.name;
}

class PaceOnABusyMachine : public testing::TestWithParam<PaceCase>
{
};

TEST_P(PaceOnABusyMachine, KeepsRealTimeWithinItsBound)
{
    const Ticks run = runPace(GetParam().lateness);
    EXPECT_NEAR(double(run.ticks), double(GetParam().ticks), 1.0);
    ASSERT_EQ(run.fellBehind.size(), GetParam().fellBehind);
    for (const microseconds behind : run.fellBehind)
        EXPECT_GT(behind, kBound);
}

// One minute holds 3000 ticks; a stall of a second past the bound loses
// what it held beyond the tick that ends it.
constexpr size_t kMinute = 3000;

INSTANTIATE_TEST_SUITE_P(
    Wakes, PaceOnABusyMachine,
    testing::Values(PaceCase {"onTime", [](size_t) { return microseconds(0); }, kMinute, 0},
                    // As a thread on a loaded machine: 3 % of its wakes come
                    // 40 to 60 ms late, the others within 2 ms.
                    PaceCase {"oftenLate",
                              [random = std::make_shared<std::mt19937>(5)](size_t) {
                                  std::uniform_real_distribution<double> share(0, 1);
                                  const bool late = share(*random) < 0.03;
                                  std::uniform_int_distribution<int> us(late ? 40000 : 0, late ? 60000 : 2000);
                                  return microseconds(us(*random));
                              },
                              kMinute, 0},
                    PaceCase {"stalledWithinTheBound", [](size_t wake) { return milliseconds(wake == 1000 ? 280 : 0); },
                              kMinute, 0},
                    PaceCase {"stalledPastTheBound", [](size_t wake) { return milliseconds(wake == 1000 ? 1000 : 0); },
                              kMinute - 49, 1}),
    [](const testing::TestParamInfo<PaceCase> &info) { return info.param.name; });

// A worker's first tick is due when it was started: a thread that begins late
// (here told its first tick was due 10 s ago) makes up the ticks due since at
// once, as after a late wake; at its pace they would take the 10 s.
TEST(PacedWorkerStartedLate, MakesUpTheTicksDueSinceItWasStarted)
{
    constexpr auto kLate = seconds(10);
    Collected<size_t> ticks;
    PacedWorker worker;
    worker.start(
        Pace {kInterval, 2 * kLate, "started late"}, [&] { ticks.update([](size_t &n) { ++n; }); },
        PaceSchedule::Clock::now() - kLate);
    const size_t due = size_t(kLate / kInterval) + 1;
    EXPECT_TRUE(ticks.waitUntil([&](size_t n) { return n >= due; }, kLate / 2))
        << ticks.value() << " of the " << due << " ticks due";
    worker.stop();
}

// Pictures and polls keep no account: a late tick only makes the next late.
TEST(PaceWithoutCatchingUp, LateTicksAreNotMadeUp)
{
    const PaceSchedule::Clock::time_point start {};
    PaceSchedule schedule(Pace {kInterval, {}, "pictures"}, start);
    microseconds fellBehind;
    EXPECT_EQ(schedule.next(start + milliseconds(50), fellBehind), start + milliseconds(50));
    EXPECT_EQ(fellBehind.count(), 0);
    EXPECT_EQ(schedule.next(start + milliseconds(50), fellBehind), start + milliseconds(70));
}

} // namespace
