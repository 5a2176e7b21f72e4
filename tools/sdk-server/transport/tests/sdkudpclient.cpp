/*
 * Runs the SDK's own UDP session against a loopback port and records what its callbacks deliver.
 * The callbacks change m_frames and m_connected under m_lock and notify m_changed, on which the
 * wait methods block.
 */
#include "sdkudpclient.h"

#include "signal/signalframe.h"
#include "udp/udpkcpsession.h"

#include <chrono>

namespace sdkservertest {

SdkUdpClient::SdkUdpClient(int port)
    : m_session(std::make_unique<zorvi::UdpKcpSession>(this, std::list<zorvi::ServerAddress> {{"127.0.0.1", port}}))
{
    // Started in the body, when all members exist, because the session calls back into this
    // object.
    m_session->start();
}

SdkUdpClient::~SdkUdpClient()
{
    // The destructor body runs before members are destroyed, so the session is told to stop while
    // m_lock and m_frames still exist.
    stop();
}

void SdkUdpClient::stop()
{
    m_session->stop();
}

bool SdkUdpClient::sendFrame(uint8_t type, const std::string &body)
{
    const std::string frame = zorvi::SignalFrame::build(type, body);
    return m_session->send(frame.data(), int(frame.size()), 0, 0) == 0;
}

std::vector<SdkUdpClient::Frame> SdkUdpClient::frames() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_frames;
}

bool SdkUdpClient::waitForFrames(size_t count, int timeoutMs) const
{
    return waitUntil([&] { return m_frames.size() >= count; }, timeoutMs);
}

bool SdkUdpClient::waitConnected(int timeoutMs) const
{
    return waitUntil([&] { return m_connected; }, timeoutMs);
}

bool SdkUdpClient::waitUntil(const std::function<bool()> &done, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

void SdkUdpClient::SignalMsgCallBack(const char *data, int length, int)
{
    const zorvi::SignalMessage message = zorvi::SignalMessage::fromBytes(data, length);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_frames.push_back({message.type, message.body});
    }
    m_changed.notify_all();
}

void SdkUdpClient::SignalStatusCallBack(int status, std::string, int)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Keeps only the latest status: a 0 followed by another value is false again, and
        // waitConnected can miss it.
        m_connected = status == 0;
    }
    m_changed.notify_all();
}

void SdkUdpClient::SignalSendCallBack(int, int, const char *, int) { }

} // namespace sdkservertest
