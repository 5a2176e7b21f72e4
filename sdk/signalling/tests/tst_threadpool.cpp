#include "util/threadpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace zorvi;

namespace {

// Holds the pool's only worker until released, so tasks stay queued.
class Gate
{
public:
    std::function<void()> task()
    {
        return [open = m_open] {
            open.wait();
        };
    }
    void open() { m_promise.set_value(); }

private:
    std::promise<void> m_promise;
    std::shared_future<void> m_open = m_promise.get_future().share();
};

TEST(ThreadPool, OneWorkerRunsTasksInCommitOrderOnOneThread)
{
    ThreadPool pool(1);
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::vector<std::future<void>> done;
    for (int i = 0; i < 10; ++i) {
        done.push_back(pool.commit([i, &order, &threads] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        }));
    }
    for (auto &future : done)
        future.get();
    EXPECT_EQ(order, (std::vector<int> {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    for (const std::thread::id &id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(ThreadPool, ThrowingTaskStoresItsExceptionAndTheNextRuns)
{
    ThreadPool pool(1);
    auto failing = pool.commit([]() -> int { throw std::logic_error("task failed"); });
    pool.post([] { throw std::logic_error("posted task failed"); });
    auto next = pool.commit([] { return 42; });
    EXPECT_THROW(failing.get(), std::logic_error);
    EXPECT_EQ(next.get(), 42);
}

TEST(ThreadPool, ClosedPoolRefusesAndKeepsItsQueue)
{
    Gate gate;
    ThreadPool pool(1);
    std::promise<void> entered;
    pool.commit([&entered, task = gate.task()] {
        entered.set_value();
        task();
    });
    // Once the lone worker is held inside the gate, the next two stay queued.
    entered.get_future().wait();
    pool.commit([] {});
    pool.commit([] {});
    const size_t queued = pool.queuedCount();
    EXPECT_EQ(queued, 2u);
    pool.close();
    try {
        pool.commit([] {});
        ADD_FAILURE() << "a closed pool took a task";
    } catch (const std::runtime_error &refusal) {
        EXPECT_STREQ(refusal.what(), "task pool have closed commit.");
    }
    EXPECT_THROW(pool.post([] {}), std::runtime_error);
    EXPECT_EQ(pool.queuedCount(), queued);
    gate.open();
}

TEST(ThreadPool, StoppingLeavesQueuedTasksUnrun)
{
    std::atomic<int> ran {0};
    Gate gate;
    {
        ThreadPool pool(1);
        std::promise<void> started;
        pool.commit([&started, task = gate.task()] {
            started.set_value();
            task();
        });
        for (int i = 0; i < 5; ++i)
            pool.post([&ran] { ++ran; });
        started.get_future().wait();
        pool.stop();
        gate.open();
    }
    EXPECT_EQ(ran, 0);
}

TEST(ThreadPool, ZeroMeansTheHardwareThreadCount)
{
    ThreadPool pool(0);
    EXPECT_EQ(pool.workerCount(), size_t(std::thread::hardware_concurrency()));
}

TEST(ThreadPool, DestroyingABusyPoolJoinsItsWorkers)
{
    std::atomic<int> finished {0};
    {
        ThreadPool pool(4);
        std::vector<std::future<void>> started;
        for (int i = 0; i < 4; ++i) {
            auto begun = std::make_shared<std::promise<void>>();
            started.push_back(begun->get_future());
            pool.commit([begun, &finished] {
                begun->set_value();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ++finished;
            });
        }
        for (auto &future : started)
            future.wait();
    }
    EXPECT_EQ(finished, 4);
}

TEST(ThreadPool, TaskMayCommitFollowUps)
{
    ThreadPool pool(1);
    std::promise<int> result;
    pool.commit([&pool, &result] { pool.commit([&result] { result.set_value(7); }); });
    EXPECT_EQ(result.get_future().get(), 7);
}

} // namespace
