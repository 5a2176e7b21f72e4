/*
 * Runs the virtual run() on one thread and keeps its state in atomics, so owners can poll without
 * a lock. Posted tasks pass through a locked queue that empties only when the body calls
 * runOneTask or popTask.
 */
#include "vqthread.h"

#include <chrono>
#include <cstdio>
#include <system_error>

namespace zorvi {

VqThread::~VqThread()
{
    stopAndWait();
}

void VqThread::run()
{
    std::fputs("run base\n", stdout);
}

void VqThread::start()
{
    // Must come before the stop request is cleared, or an earlier run could miss its stop and go
    // on.
    waitForEnd();
    m_stop = false;
    m_flags = Running | Success;
    // The body may report, and its owner wait for its end on another thread,
    // before this assignment is done.
    std::lock_guard<std::mutex> guard(m_threadLock);
    try {
        m_thread = std::thread([this] {
            run();
            m_flags &= ~Running;
        });
    } catch (const std::system_error &) {
        m_flags = 0;
        throw;
    }
}

void VqThread::stop()
{
    m_stop = true;
}

void VqThread::waitForEnd()
{
    std::lock_guard<std::mutex> guard(m_threadLock);
    // A thread cannot join itself, so a call from the stream thread returns without waiting.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void VqThread::stopAndWait()
{
    stop();
    waitForEnd();
}

void VqThread::setResult(bool success)
{
    // Keeps Running as it is: a failure turns 3 (running, success) into 5 (running, finished).
    m_flags = (m_flags.load() & Running) | (success ? Success : 0) | InitFinished;
}

void VqThread::post(std::function<void()> task)
{
    std::lock_guard<std::mutex> guard(m_taskLock);
    m_tasks.push_back(std::move(task));
}

bool VqThread::popTask(std::function<void()> &out)
{
    std::lock_guard<std::mutex> guard(m_taskLock);
    if (m_tasks.empty())
        return false;
    out = std::move(m_tasks.front());
    m_tasks.pop_front();
    return true;
}

void VqThread::runOneTask()
{
    std::function<void()> task;
    // The queue lock is already released here, so a task may post another.
    if (popTask(task))
        task();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace zorvi
