#include "hostloop.h"

#include <algorithm>

namespace {

// A signal handler cannot notify a condition variable, so waits end this
// often to look at the flag.
const std::chrono::milliseconds kPollPeriod(100);

} // namespace

std::atomic<bool> HostLoop::s_interrupted {false};

void HostLoop::post(std::function<void()> task)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_tasks.push_back(std::move(task));
    m_posted.notify_one();
}

void HostLoop::quit()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_quit = true;
    m_posted.notify_one();
}

bool HostLoop::quitting() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_quit || s_interrupted;
}

void HostLoop::interrupt()
{
    s_interrupted = true;
}

// One task, or one wait for one; false once the loop is to end.
bool HostLoop::runOnce(Clock::time_point deadline)
{
    std::function<void()> task;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        const Clock::time_point wake = std::min(deadline, Clock::now() + kPollPeriod);
        m_posted.wait_until(lock, wake, [this] { return m_quit || s_interrupted || !m_tasks.empty(); });
        if (m_quit || s_interrupted)
            return false;
        if (m_tasks.empty())
            return Clock::now() < deadline;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    task();
    return true;
}

void HostLoop::run(Clock::time_point deadline)
{
    while (runOnce(deadline)) { }
}

bool HostLoop::runUntil(const std::function<bool()> &done, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (!runOnce(deadline))
            return done();
    }
    return true;
}
