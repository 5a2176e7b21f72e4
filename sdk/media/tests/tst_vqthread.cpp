/*
 * Runs VqThread through a subclass whose body reports one result and then takes posted tasks until
 * it is asked to stop. The tests poll the flags from their own thread while the body runs, and use
 * the tasks to learn what ran, in what order and on which thread. Values that are not atomic are
 * read only once the body has ended.
 */
#include "vqthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace zorvi;

namespace {

// Runs posted tasks until stopped; reports the first attempt as told.
class LoopThread : public VqThread
{
public:
    explicit LoopThread(bool succeed)
        : m_succeed(succeed)
    { }
    // The body uses members of this class, so it must end before they are destroyed; by the time
    // the base destructor runs they are gone.
    ~LoopThread() override { stopAndWait(); }

    void run() override
    {
        setResult(m_succeed);
        if (!m_succeed)
            return;
        while (!stopRequested())
            runOneTask();
        ended = true;
    }

    std::vector<std::string> ran; // the stream thread only
    std::atomic<bool> ended {false};

private:
    const bool m_succeed;
};

// Polls for at least ten seconds (2000 sleeps of 5 ms) before giving up, and asks once more at the
// end so that a change during the last sleep still counts.
bool waitFor(const std::function<bool()> &condition)
{
    for (int i = 0; i < 2000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

TEST(VqThreadTest, FlagsFollowTheFirstAttempt)
{
    LoopThread failing(false);
    EXPECT_FALSE(failing.isRunning() || failing.isSuccess() || failing.isInitFinished());
    failing.start();
    ASSERT_TRUE(waitFor([&] { return failing.isInitFinished(); }));
    EXPECT_FALSE(failing.isSuccess());
    // The result is set inside the body, so the thread may still count as running for a moment
    // after it is known.
    ASSERT_TRUE(waitFor([&] { return !failing.isRunning(); }));

    LoopThread working(true);
    working.start();
    ASSERT_TRUE(waitFor([&] { return working.isInitFinished(); }));
    EXPECT_TRUE(working.isSuccess());
    EXPECT_TRUE(working.isRunning());
    working.stopAndWait();
    EXPECT_FALSE(working.isRunning());
    EXPECT_TRUE(working.ended);
}

// Tasks run on the stream thread in posting order; those still queued when
// the thread has ended never run.
TEST(VqThreadTest, TasksRunInOrderOnTheStreamThread)
{
    LoopThread thread(true);
    std::thread::id streamThread;
    for (int i = 0; i < 3; ++i)
        thread.post([&thread, &streamThread, i] {
            thread.ran.push_back(std::to_string(i));
            streamThread = std::this_thread::get_id();
        });
    thread.start();
    // Posted last, so once it has run the three tasks before it have run too.
    std::atomic<bool> done {false};
    thread.post([&done] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
    thread.stopAndWait();
    EXPECT_EQ(thread.ran, (std::vector<std::string> {"0", "1", "2"}));
    EXPECT_NE(streamThread, std::this_thread::get_id());
    bool leftOver = false;
    thread.post([&leftOver] { leftOver = true; });
    std::function<void()> task;
    // The late task is still queued and is handed out unrun; the second pop finds nothing, so the
    // earlier tasks had left the queue.
    EXPECT_TRUE(thread.popTask(task));
    EXPECT_FALSE(thread.popTask(task));
    EXPECT_FALSE(leftOver);
}

TEST(VqThreadTest, TheBaseBodyEndsAtOnce)
{
    VqThread base;
    testing::internal::CaptureStdout();
    base.start();
    base.waitForEnd();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "run base\n");
    EXPECT_FALSE(base.isRunning());
    EXPECT_TRUE(base.isSuccess());
    // Success without a finished first attempt: isSuccess() alone does not tell that a body
    // reported anything.
    EXPECT_FALSE(base.isInitFinished());
}

// Deleting a thread whose body still runs waits for the body to end.
TEST(VqThreadTest, DeletingARunningThreadWaitsForItsEnd)
{
    auto thread = std::make_unique<LoopThread>(true);
    thread->start();
    ASSERT_TRUE(waitFor([&] { return thread->isInitFinished(); }));
    std::atomic<bool> started {false};
    std::atomic<bool> observed {false};
    thread->post([&started, &observed] {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        observed = true;
    });
    // The task must be inside its sleep when the thread is deleted, or the test would not show
    // that deletion waits.
    ASSERT_TRUE(waitFor([&] { return started.load(); }));
    thread.reset();
    EXPECT_TRUE(observed);
}

} // namespace
