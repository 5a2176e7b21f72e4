/*
 * Ties a bound descriptor to the thread that polls it: the socket is opened before the thread
 * starts and closed after the thread is joined.
 */
#include "loopsocket.h"

#include "loopbacksocket.h"

#include <unistd.h>

namespace sdkserver {

LoopSocket::~LoopSocket()
{
    stop();
}

bool LoopSocket::start(int type, int port, const std::string &what, int receiveBufferBytes, std::function<void()> loop)
{
    if (m_thread.running())
        return false;
    m_fd = bindLoopback(type, port, m_port, what, receiveBufferBytes);
    if (m_fd < 0)
        return false;
    if (m_thread.start(std::move(loop)))
        return true;
    closeSocket();
    return false;
}

void LoopSocket::stop()
{
    if (!m_thread.running())
        return;
    // Returns after the join, so the loop never polls a closed descriptor.
    m_thread.stop();
    closeSocket();
}

void LoopSocket::closeSocket()
{
    ::close(m_fd);
    m_fd = -1;
    m_port = 0;
}

} // namespace sdkserver
