/*
 * Moves frames between one client socket and a handler. Senders append to m_out under m_lock and
 * wake the loop, whose thread drains it through flush and feeds incoming bytes to m_assembler
 * through readAvailable. m_closing and m_overflowed only mark that the session should end: flush
 * reports it by returning false, and finish closes the socket.
 */
#include "tcpframesession.h"

#include "loopwaker.h"
#include "outgoingframe.h"
#include "signal/signalframe.h"
#include "transportlog.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace sdkserver {

TcpFrameSession::TcpFrameSession(int fd, std::string peer, LoopWaker &waker)
    : m_fd(fd)
    , m_peer(std::move(peer))
    , m_waker(waker)
{ }

TcpFrameSession::~TcpFrameSession()
{
    // After finish the descriptor is already closed and its number may belong to another socket,
    // so it must not be closed again.
    if (!m_finished)
        ::close(m_fd);
}

void TcpFrameSession::send(uint8_t type, std::string_view body)
{
    const std::optional<std::string> frame = outgoingFrame(*this, type, body);
    if (!frame)
        return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_finished || m_closing || m_overflowed)
            return;
        // The loop already waits to write a queue that was not empty; an
        // overflow must wake it all the same, since the socket may never
        // become writable again.
        wake = m_out.size() == m_outSent;
        m_out += *frame;
        // Only the unsent tail counts: 9 MiB in m_out with 2 MiB sent leaves 7 MiB, within the 8
        // MiB limit.
        if (m_out.size() - m_outSent > maxQueuedBytes) {
            m_overflowed = true;
            wake = true;
        }
    }
    if (wake)
        m_waker.wake();
}

void TcpFrameSession::close()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_finished || m_closing)
            return;
        m_closing = true;
    }
    m_waker.wake();
}

std::string TcpFrameSession::peer() const
{
    // Takes no lock, which flush relies on: it calls this while holding m_lock.
    return "tcp " + m_peer;
}

bool TcpFrameSession::wantsWrite() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_out.size() > m_outSent;
}

bool TcpFrameSession::readAvailable(const FrameHandler &onFrame)
{
    char buffer[65536];
    // A few reads per turn, so one busy client cannot starve the others.
    for (int turn = 0; turn < 4; ++turn) {
        const ssize_t count = recv(m_fd, buffer, sizeof buffer, 0);
        if (count < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        if (count == 0)
            return false;
        m_lastHeard = Clock::now();
        const bool good = m_assembler.feed(buffer, size_t(count), [&](const char *frame, int length) {
            // Once closed, the rest of what came is not the sink's.
            if (!m_closing)
                onFrame(uint8_t(frame[0]),
                        std::string_view(frame + zorvi::SignalFrame::headerSize,
                                         size_t(length - zorvi::SignalFrame::headerSize)));
        });
        if (!good) {
            transportLog(peer() + ": frame length outside 0.." + std::to_string(zorvi::SignalFrame::maxBodySize)
                         + ", closing");
            return false;
        }
        // A short read means the socket had no more for now. Full buffers are read at most four
        // times, 262144 bytes per call.
        if (size_t(count) < sizeof buffer)
            return true;
    }
    return true;
}

bool TcpFrameSession::flush()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_overflowed) {
        transportLog(peer() + ": more than " + std::to_string(maxQueuedBytes) + " bytes unread, closing");
        return false;
    }
    // The write comes first, so a closing session still gets its queue tried before false is
    // returned.
    return writeQueued() && !m_closing;
}

void TcpFrameSession::finish()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_finished)
        return;
    // After an overflow the backlog is dropped, not written.
    if (!m_overflowed)
        writeQueued();
    m_finished = true;
    m_out.clear();
    m_outSent = 0;
    ::close(m_fd);
}

// The caller must hold m_lock; the mutex is not recursive, so locking here would deadlock. A full
// socket counts as success.
bool TcpFrameSession::writeQueued()
{
    while (m_outSent < m_out.size()) {
        const ssize_t count = ::send(m_fd, m_out.data() + m_outSent, m_out.size() - m_outSent, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // What went out is dropped now and then, not on every short write.
            if (m_outSent > (1u << 20)) {
                m_out.erase(0, m_outSent);
                m_outSent = 0;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        m_outSent += size_t(count);
    }
    m_out.clear();
    m_outSent = 0;
    return true;
}

} // namespace sdkserver
