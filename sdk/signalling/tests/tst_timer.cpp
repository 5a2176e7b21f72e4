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

// What a stop from outside may see of a task that stopped its own timer.
struct SelfStoppingTask
{
    std::promise<void> stoppedItself;
    std::atomic<bool> returned {false};
};

struct OutsideStop
{
    const char *name;
    void (*stop)(std::unique_ptr<Timer> &timer);
};

void PrintTo(const OutsideStop &stop, std::ostream *out)
{
    *out << stop.name;
}

class TimerStoppedByItsTask : public testing::TestWithParam<OutsideStop>
{
};

// The stop waits for the task even though the task asked for a stop first:
// a destroyed timer whose thread still runs is used after it is freed.
TEST_P(TimerStoppedByItsTask, StopFromOutsideWaitsUntilTheTaskReturned)
{
    // Shared, so that a stop that does not wait leaves the task nothing freed but the timer.
    auto task = std::make_shared<SelfStoppingTask>();
    std::future<void> stoppedItself = task->stoppedItself.get_future();
    auto timer = std::make_unique<Timer>();
    timer->startOnce(0, [task, timer = timer.get()] {
        timer->expire();
        task->stoppedItself.set_value();
        // Long enough for a stop that does not wait to come back first.
        std::this_thread::sleep_for(milliseconds(200));
        task->returned = true;
    });
    ASSERT_EQ(stoppedItself.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    GetParam().stop(timer);
    EXPECT_TRUE(task->returned);
    EXPECT_EQ(task.use_count(), 1) << "the timer's thread still holds the task";
    // A stop that came back too early leaves the thread to go on with the
    // freed timer after the task: the test waits for that, for the sanitizers.
    const Clock::time_point start = Clock::now();
    while (task.use_count() > 1 && since(start).count() < 30000)
        std::this_thread::sleep_for(milliseconds(5));
}

INSTANTIATE_TEST_SUITE_P(Stops, TimerStoppedByItsTask,
                         testing::Values(OutsideStop {"expire",
                                                      [](std::unique_ptr<Timer> &timer) {
                                                          timer->expire();
                                                          EXPECT_FALSE(timer->isRunning());
                                                      }},
                                         OutsideStop {"destroy",
                                                      [](std::unique_ptr<Timer> &timer) {
                                                          timer.reset();
                                                      }}),
                         [](const testing::TestParamInfo<OutsideStop> &info) { return info.param.name; });

TEST(Timer, TaskThatStopsAndStartsItsTimerHandsOverToTheNewTask)
{
    std::atomic<int> firstRuns {0};
    std::promise<void> secondRan;
    Timer timer;
    timer.startTimer(20, [&] {
        if (firstRuns++ > 0)
            return;
        timer.expire();
        timer.startOnce(20, [&] { secondRan.set_value(); });
    });
    ASSERT_EQ(secondRan.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const Clock::time_point start = Clock::now();
    while (timer.isRunning() && since(start).count() < 30000)
        std::this_thread::sleep_for(milliseconds(5));
    EXPECT_FALSE(timer.isRunning());
    EXPECT_EQ(firstRuns, 1);
}

// A stop from outside ends the task's restart as it ends any start.
TEST(Timer, RestartFromTheTaskRunsUntilStoppedFromOutside)
{
    std::promise<void> restarted;
    std::atomic<bool> secondRan {false};
    Timer timer;
    timer.startOnce(0, [&] {
        timer.expire();
        timer.startOnce(10000, [&] { secondRan = true; });
        restarted.set_value();
    });
    ASSERT_EQ(restarted.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Well past the first task's return.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(timer.isRunning());
    const Clock::time_point start = Clock::now();
    timer.expire();
    EXPECT_LT(since(start).count(), 5000);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_FALSE(secondRan);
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
