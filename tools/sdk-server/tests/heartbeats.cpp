#include "heartbeats.h"

#include "frameclient.h"

#include "signal/signalframe.h"

#include <chrono>

namespace sdkserver {

Heartbeats::Heartbeats(FrameClient &frames)
    : m_thread([this, &frames] { run(frames); })
{ }

Heartbeats::~Heartbeats()
{
    stop();
}

size_t Heartbeats::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_stopped.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    return m_sent;
}

void Heartbeats::run(FrameClient &frames)
{
    for (;;) {
        // Read by stop() only once this thread has been joined.
        if (frames.send(zorvi::MsgHeartbeat, ""))
            ++m_sent;
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_stopped.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; }))
            return;
    }
}

} // namespace sdkserver
