/*
 * Runs a poll loop on a thread of its own, which stop flags, wakes and joins.
 */
#include "loopthread.h"

namespace sdkserver {

LoopThread::~LoopThread()
{
    stop();
}

bool LoopThread::start(std::function<void()> loop)
{
    if (m_thread.joinable() || !m_waker.valid())
        return false;
    m_stopping = false;
    m_thread = std::thread([this, loop = std::move(loop)] {
        m_waker.setLoopThread(std::this_thread::get_id());
        loop();
        m_waker.setLoopThread(std::thread::id());
    });
    return true;
}

void LoopThread::stop()
{
    if (!m_thread.joinable())
        return;
    // Set before the wake, so the loop it rouses finds the flag already true.
    m_stopping = true;
    m_waker.wake();
    m_thread.join();
}

} // namespace sdkserver
