/*
 * Drives one KCP connection from the calling thread. Each pump updates the connection, then drains
 * its bytes through m_assembler into m_frames, and pumpUntil repeats that turn with a 1 ms sleep
 * between. skip drains the same stream past the assembler, so the bytes it takes never become
 * frames.
 */
#include "rawkcpclient.h"

#include "loopbackaddress.h"
#include "signal/signalframe.h"
#include "udp/kcp.h"
#include "udp/kcpconnection.h"
#include "udp/messagereader.h"

#include <poll.h>
#include <thread>

namespace sdkservertest {

RawKcpClient::RawKcpClient(int port)
    : m_connection(zorvi::KcpConnection::dial("127.0.0.1", port, 0, 0))
{
    zorvi::KcpControl &kcp = m_connection->kcp();
    zorvi::kcpNoDelay(kcp, 1, 10, 2, 1);
    zorvi::kcpWndSize(kcp, 1000, 1000);
    zorvi::kcpSetMtu(kcp, 1200);
    // Without stream mode KCP does not merge writes, so each writeMessage stays a message of its
    // own.
    m_connection->setStreamMode(false);
}

RawKcpClient::~RawKcpClient() = default;

bool RawKcpClient::writeMessage(const std::string &bytes)
{
    return m_connection->write(bytes.data(), int(bytes.size())) == int(bytes.size());
}

bool RawKcpClient::sendFrame(uint8_t type, const std::string &body)
{
    return writeMessage(zorvi::SignalFrame::build(type, body));
}

bool RawKcpClient::pumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is checked before the clock, so one that already holds succeeds without
    // pumping, even with a timeout of 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void RawKcpClient::pump()
{
    m_connection->update(zorvi::KcpConnection::currentMs());
    zorvi::pullFrames([this](char *to, int wanted) { return m_connection->read(to, wanted); }, m_assembler,
                      [this](const char *frame, int length) {
                          const zorvi::SignalMessage message = zorvi::SignalMessage::fromBytes(frame, length);
                          m_frames.push_back({message.type, message.body});
                      },
                      256);
}

size_t RawKcpClient::skip()
{
    m_connection->update(zorvi::KcpConnection::currentMs());
    char unread[65536];
    size_t count = 0;
    for (int got; (got = m_connection->read(unread, sizeof unread)) > 0;)
        count += size_t(got);
    return count;
}

bool RawKcpClient::waitReadable(int timeoutMs)
{
    pollfd readable {m_connection->fd(), POLLIN, 0};
    return poll(&readable, 1, timeoutMs) > 0;
}

void RawKcpClient::pumpFor(int ms)
{
    // The condition never holds, so the full time is spent and the false result means nothing.
    pumpUntil([] { return false; }, ms);
}

int RawKcpClient::localPort() const
{
    return sdkserver::boundPort(m_connection->fd());
}

uint32_t RawKcpClient::conv() const
{
    return m_connection->kcp().conv;
}

uint32_t RawKcpClient::segmentsReceived() const
{
    // KCP numbers segments from 0 and rcvNxt is the next one expected: after 0, 1 and 2 it is 3,
    // the count so far.
    return m_connection->kcp().rcvNxt;
}

} // namespace sdkservertest
