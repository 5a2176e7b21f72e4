#include "util/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace zorvi;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

milliseconds since(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

TEST(Timer, PeriodicTaskFirstRunsAfterOneInterval)
{
    Timer timer;
    std::promise<milliseconds> first;
    std::atomic<int> runs {0};
    const Clock::time_point start = Clock::now();
    timer.startTimer(200, [&] {
        if (runs++ == 0)
            first.set_value(since(start));
    });
    const milliseconds firstRun = first.get_future().get();
    EXPECT_GE(firstRun.count(), 190);
    while (runs < 3)
        std::this_thread::sleep_for(milliseconds(10));
    timer.expire();
    EXPECT_FALSE(timer.isRunning());
    const int stopped = runs;
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_EQ(runs, stopped);
}

TEST(Timer, SecondStartWhileRunningIsIgnored)
{
    Timer timer;
    std::atomic<int> first {0};
    std::atomic<int> second {0};
    timer.startTimer(20, [&] { ++first; });
    timer.startTimer(20, [&] { ++second; });
    timer.startOnce(0, [&] { ++second; });
    while (first < 3)
        std::this_thread::sleep_for(milliseconds(5));
    timer.expire();
    EXPECT_EQ(second, 0);
}

TEST(Timer, ExpireOnAnIdleTimerReturnsAtOnce)
{
    Timer timer;
    const Clock::time_point start = Clock::now();
    timer.expire();
    EXPECT_LT(since(start).count(), 1000);
}

TEST(Timer, ExpireDuringALongWaitStopsItAndTheTaskNeverRuns)
{
    Timer timer;
    std::atomic<bool> ran {false};
    timer.startOnce(10000, [&] { ran = true; });
    std::this_thread::sleep_for(milliseconds(20));
    const Clock::time_point start = Clock::now();
    timer.expire();
    EXPECT_LT(since(start).count(), 5000);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(timer.isRunning());
}

TEST(Timer, StartsAgainAfterExpire)
{
    Timer timer;
    timer.startOnce(10000, [] {});
    timer.expire();
    std::promise<void> ran;
    timer.startOnce(10, [&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(Timer, IntervalBelowTenMillisecondsRunsWithoutWaiting)
{
    Timer timer;
    std::promise<milliseconds> ran;
    const Clock::time_point start = Clock::now();
    timer.startOnce(9, [&] { ran.set_value(since(start)); });
    // Without waiting: far below the one-second wait a bigger delay would cost.
    EXPECT_LT(ran.get_future().get().count(), 1000);
}

TEST(Timer, TaskStoppingItsOwnTimerReturnsAndTheTimerStops)
{
    // Held by pointer: when expire() waits for itself the timer can only be left behind.
    auto timer = std::make_unique<Timer>();
    std::atomic<int> runs {0};
    std::promise<void> returned;
    timer->startTimer(20, [&] {
        if (runs++ == 0) {
            timer->expire();
            returned.set_value();
        }
    });
    if (returned.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        timer.release();
        FAIL() << "expire() from the timer's own task never returned";
    }
    const Clock::time_point start = Clock::now();
    while (timer->isRunning() && since(start).count() < 30000)
        std::this_thread::sleep_for(milliseconds(5));
    EXPECT_FALSE(timer->isRunning());
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(runs, 1);
    // Stopped for good: it starts again, and a stop from outside still waits for it.
    std::promise<void> again;
    timer->startOnce(10, [&] { again.set_value(); });
    EXPECT_EQ(again.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    timer->expire();
    EXPECT_FALSE(timer->isRunning());
}

TEST(Timer, DestroyingARunningTimerStopsIt)
{
    std::atomic<bool> ran {false};
    {
        Timer timer;
        timer.startOnce(10000, [&] { ran = true; });
    }
    EXPECT_FALSE(ran);
}

} // namespace
