/*
 * Records openings, frames and closings as the transport reports them, for a test on another
 * thread to read or wait for. m_lock guards the recorded state, and the getters return copies, so
 * a test can look while the transport goes on. Each callback updates the state, releases the lock
 * and then notifies m_changed.
 */
#include "recordingsink.h"

#include <algorithm>
#include <chrono>

namespace sdkservertest {

void RecordingSink::setHook(Hook hook)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_hook = std::move(hook);
}

void RecordingSink::setOpenHook(std::function<void(const std::shared_ptr<sdkserver::FrameSession> &)> hook)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_openHook = std::move(hook);
}

void RecordingSink::onOpened(const std::shared_ptr<sdkserver::FrameSession> &session)
{
    std::function<void(const std::shared_ptr<sdkserver::FrameSession> &)> hook;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_opened.push_back(session);
        // Copied under the lock but run after its release: a hook that calls a getter would
        // otherwise deadlock on m_lock.
        hook = m_openHook;
    }
    m_changed.notify_all();
    if (hook)
        hook(session);
}

std::vector<std::shared_ptr<sdkserver::FrameSession>> RecordingSink::opened() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_opened;
}

bool RecordingSink::frameBeforeOpen() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frameBeforeOpen;
}

void RecordingSink::onFrame(const std::shared_ptr<sdkserver::FrameSession> &session, uint8_t type,
                            std::string_view body)
{
    // A string_view does not own its bytes, so the body is copied to outlast the callback.
    Frame frame {session, type, std::string(body)};
    // As the hub does with a login frame: the transport keeps the session.
    if (type == 'Q')
        session->loggedIn();
    Hook hook;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_frames.push_back(frame);
        if (std::find(m_sessions.begin(), m_sessions.end(), session) == m_sessions.end())
            m_sessions.push_back(session);
        // Checked as the frame arrives, while the order is still known; the flag is not reset
        // later.
        if (m_closed.count(session.get()))
            m_frameAfterClose = true;
        if (std::find(m_opened.begin(), m_opened.end(), session) == m_opened.end())
            m_frameBeforeOpen = true;
        hook = m_hook;
    }
    m_changed.notify_all();
    if (hook)
        hook(frame);
}

void RecordingSink::onClosed(const std::shared_ptr<sdkserver::FrameSession> &session)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A new entry starts at 0, so a session closed twice shows 2. The raw pointer stays unique
        // for sessions that opened or sent a frame, since m_opened or m_sessions keeps them alive.
        ++m_closed[session.get()];
    }
    m_changed.notify_all();
}

std::vector<RecordingSink::Frame> RecordingSink::frames() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames;
}

std::vector<std::shared_ptr<sdkserver::FrameSession>> RecordingSink::sessions() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sessions;
}

int RecordingSink::closedCount(const std::shared_ptr<sdkserver::FrameSession> &session) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto it = m_closed.find(session.get());
    // Uses find, as operator[] would add an entry and make the session look closed to onFrame.
    return it == m_closed.end() ? 0 : it->second;
}

int RecordingSink::closedTotal() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    int total = 0;
    for (const auto &entry : m_closed)
        total += entry.second;
    return total;
}

bool RecordingSink::frameAfterClose() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frameAfterClose;
}

bool RecordingSink::waitForFrames(size_t count, int timeoutMs) const
{
    return waitUntil([&] { return m_frames.size() >= count; }, timeoutMs);
}

bool RecordingSink::waitForClosed(int total, int timeoutMs) const
{
    return waitUntil(
        [&] {
            // Summed here because closedTotal would lock m_lock again, and waitUntil already holds
            // it.
            int closed = 0;
            for (const auto &entry : m_closed)
                closed += entry.second;
            return closed >= total;
        },
        timeoutMs);
}

bool RecordingSink::waitUntil(const std::function<bool()> &done, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    // The condition runs with m_lock held, before the first wait and after each wake-up, so it
    // must read the fields directly.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

} // namespace sdkservertest
