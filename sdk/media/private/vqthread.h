#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace zorvi {

// The base of the stream threads: one thread that runs the virtual run()
// body, a stop request the body polls, the flags the owner polls while it
// waits for the first result, and a queue through which other threads hand
// work to the stream's own thread.
//
// The thread stays joinable: an owner asks it to stop, waits for its end
// (waitForEnd) and only then deletes it. A subclass's destructor does the
// same first, so run() never outlives the members it uses.
class VqThread
{
public:
    VqThread() = default;
    virtual ~VqThread();
    VqThread(const VqThread &) = delete;
    VqThread &operator=(const VqThread &) = delete;

    // Prints "run base" and ends.
    virtual void run();
    // Waits for an earlier run to end, then clears the stop request, sets
    // running and success, clears initFinished, and starts the thread.
    // std::system_error when no thread can be started (the flags then read
    // as ended).
    virtual void start();
    // Asks the body to end; does not wait.
    virtual void stop();
    virtual bool isRunning() const { return m_flags.load() & Running; }
    virtual bool isSuccess() const { return m_flags.load() & Success; }
    virtual bool isInitFinished() const { return m_flags.load() & InitFinished; }
    // Waits until run() has returned; at once when it never started. Not
    // from the thread itself.
    void waitForEnd();
    void stopAndWait();

    // Any thread: the task runs later on the stream thread, in posting order.
    void post(std::function<void()> task);
    bool popTask(std::function<void()> &out);
    // On the stream thread: runs the oldest task, or sleeps 10 ms when none
    // waits.
    void runOneTask();

protected:
    bool stopRequested() const { return m_stop; }
    // The first attempt's outcome; both flags change in one step.
    void setResult(bool success);

private:
    enum Flag { Running = 1, Success = 2, InitFinished = 4 };

    std::atomic<bool> m_stop {false};
    std::atomic<int> m_flags {0};
    std::deque<std::function<void()>> m_tasks;
    std::mutex m_taskLock;
    std::mutex m_threadLock; // guards m_thread; held while it is joined
    std::thread m_thread;
};

} // namespace zorvi
