#include "udp/udpkcpsession.h"

#include "sdkconfig.h"
#include "sdkruntime.h"
#include "signal/rtcsignalobserve.h"
#include "signal/signalframe.h"
#include "udp/kcpconnection.h"
#include "udp/messagereader.h"
#include "util/calendarticks.h"

#include <cstring>
#include <iostream>
#include <system_error>

namespace zorvi {

namespace {

using Clock = std::chrono::steady_clock;

// Whole messages taken out of KCP per pump step at most.
constexpr int kReadsPerStep = 256;
// Expedited forwarding: routers that honour it queue these datagrams first.
constexpr int kDscpExpedited = 46;

} // namespace

UdpKcpSession::UdpKcpSession(RtcSignalObserve *observer, const std::list<ServerAddress> &servers)
    : m_lastHeartbeat(Clock::now())
    , m_sendBuffer(SignalFrame::maxFrameSize)
    , m_observer(observer)
    , m_servers(servers)
    , m_retriesLeft(int(servers.size()))
{ }

UdpKcpSession::~UdpKcpSession()
{
    stop();
}

int UdpKcpSession::start()
{
    if (m_running)
        return 0;
    m_running = true;
    try {
        m_thread = std::thread(&UdpKcpSession::run, this);
    } catch (const std::system_error &error) {
        m_running = false;
        std::cout << "Caught system_error with code " << error.code() << " meaning " << error.what() << std::endl;
        return -1;
    }
    return 0;
}

int UdpKcpSession::stop()
{
    if (m_running.exchange(false) && m_thread.joinable())
        m_thread.join();
    return 0;
}

int UdpKcpSession::send(const char *data, int length, int code, int flag)
{
    return m_sendQueue.push(data, length, code, flag) ? 0 : -1;
}

int UdpKcpSession::queueState(int *size, int *delaySeconds, bool *connected)
{
    m_sendQueue.state(size, delaySeconds);
    if (connected)
        *connected = m_connected;
    return 0;
}

int UdpKcpSession::waitSend()
{
    return m_waitingSegments;
}

void UdpKcpSession::reconnect()
{
    m_reconnectRequested = true;
}

void UdpKcpSession::setNetworkConnected(bool connected)
{
    m_networkConnected = connected;
}

void UdpKcpSession::pause(int ms)
{
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    while (m_running && Clock::now() < until)
        std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(10)));
}

void UdpKcpSession::run()
{
    while (m_running) {
        m_reconnectRequested = false;
        if (connect() == 0) {
            m_retriesLeft = int(m_servers.size());
            m_connected = true;
            if (m_observer)
                m_observer->SignalStatusCallBack(0, m_serverIp, m_serverPort);
            // Steps keep to a fixed 1 ms grid: time spent in a step does not
            // push the next one later.
            Clock::time_point nextStep = Clock::now();
            while (m_running && !m_reconnectRequested) {
                heartbeat();
                if (pump() < 0)
                    break;
                nextStep = std::max(nextStep + std::chrono::milliseconds(pumpIntervalMs), Clock::now());
                std::this_thread::sleep_until(nextStep);
            }
        }
        --m_retriesLeft;
        if (m_observer && m_running && !m_reconnectRequested)
            m_observer->SignalStatusCallBack(m_retriesLeft == 0 ? -2 : -1, m_serverIp, m_serverPort);
        m_connected = false;
        m_waitingSegments = 0;
        pause(sdkConfig().reconnectAfterLostMs);
    }
    m_connection.reset();
}

int UdpKcpSession::connect()
{
    if (m_servers.empty())
        return -1;
    while (!m_networkConnected && m_running)
        pause(sdkConfig().networkWaitMs);
    const ServerAddress server = m_servers.front();
    m_servers.splice(m_servers.end(), m_servers, m_servers.begin());
    m_serverIp = server.host;
    m_serverPort = server.port;
    m_connection.reset();
    // A new connection starts at a frame boundary: what a partial frame of
    // the last one held is dropped. A frame KCP refused stays to be written.
    m_assembler.reset();
    m_connection = KcpConnection::dial(server.host, server.port, 0, 0);
    if (!m_connection)
        return -1;
    KcpControl &kcp = m_connection->kcp();
    kcpNoDelay(kcp, 1, 10, 2, 1);
    kcpWndSize(kcp, 1000, 1000);
    kcpSetMtu(kcp, 1200);
    m_connection->setStreamMode(false);
    m_connection->setDscp(kDscpExpedited);
    return 0;
}

void UdpKcpSession::heartbeat()
{
    const Clock::time_point now = Clock::now();
    if (now - m_lastHeartbeat < std::chrono::milliseconds(sdkConfig().heartbeatMs))
        return;
    m_lastHeartbeat = now;
    m_sendQueue.pushIfEmpty(SignalFrame::build(MsgHeartbeat, calendarNanosText()), -1, 0);
}

int UdpKcpSession::pump()
{
    if (m_reconnectRequested)
        return -1;
    if (m_sendOffset == m_sendLength) {
        m_sendOffset = 0;
        m_sendLength = 0;
        if (const std::shared_ptr<FrameQueue::Entry> next = m_sendQueue.takeFirst()) {
            std::memcpy(m_sendBuffer.data(), next->data.data(), next->data.size());
            m_sendLength = int(next->data.size());
            m_currentCode = next->code;
        }
    }
    if (receiveStep() < 0)
        return -1;
    if (m_sendOffset < m_sendLength && writeStep() < 0)
        return -1;
    m_waitingSegments = m_connection->waitSend();
    return m_reconnectRequested ? -1 : 0;
}

int UdpKcpSession::receiveStep()
{
    // What arrived since the last step goes into KCP first, so a frame that
    // came whole is delivered in this step.
    m_connection->update(KcpConnection::currentMs());
    const bool followed
        = pullFrames([this](char *to, int wanted) { return m_connection->read(to, wanted); }, m_assembler,
                     [this](const char *frame, int length) {
                         if (m_observer)
                             m_observer->SignalMsgCallBack(frame, length, 0);
                     },
                     kReadsPerStep);
    if (followed)
        return 0;
    // A message larger than any frame, or a header announcing a length out
    // of range: what follows cannot be trusted.
    logLine("udpkcpsession", __LINE__, "zorvi::UdpKcpSession::receiveStep",
            "received data is no frame of a valid length: connection dropped");
    return -1;
}

int UdpKcpSession::writeStep()
{
    const int written = m_connection->write(m_sendBuffer.data() + m_sendOffset, m_sendLength - m_sendOffset);
    m_connection->update(KcpConnection::currentMs());
    if (written < 0)
        return -1;
    m_sendOffset += written;
    if (m_observer)
        m_observer->SignalSendCallBack(m_currentCode, m_sendOffset == m_sendLength ? 0 : -1, m_sendBuffer.data(),
                                       m_sendLength);
    return 0;
}

} // namespace zorvi
