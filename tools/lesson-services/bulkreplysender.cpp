/*
 * Streams serialised HTTP replies to their sockets from one polling thread. Callers put a
 * descriptor and reply into a list guarded by the mutex and signal an eventfd; the loop moves that
 * list into its own, turns each reply into bytes, and polls all the sockets together. A ready
 * socket gets one bounded write per round, and its descriptor is closed when the answer is
 * complete, the connection fails or progress stalls.
 */
#include "bulkreplysender.h"

#include "servicelog.h"

#include <QElapsedTimer>

#include <algorithm>

#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What one write may hand the kernel, so that a connection that drains fast
// does not keep the others waiting.
constexpr qint64 kStepBytes = 1024 * 1024;

// The clock starts at the first call, and both the callers of send and the sender's thread read
// it, so their times can be subtracted from each other.
qint64 monotonicMs()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
    return started.elapsed();
}

} // namespace

BulkReplySender::BulkReplySender()
    : m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    , m_thread([this] { run(); })
{ }

BulkReplySender::~BulkReplySender()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    wake();
    m_thread.join();
    // After the join no other thread touches the list, and run has put its unfinished answers back
    // into it, so this closes both those and the ones never picked up.
    for (const Outgoing &outgoing : m_handedOver)
        ::close(outgoing.fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void BulkReplySender::send(int fd, const HttpReply &reply)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_handedOver.push_back({fd, reply, {}, 0, monotonicMs()});
    }
    wake();
}

void BulkReplySender::wake()
{
    const quint64 one = 1;
    // EAGAIN means the eventfd's counter is full; it is then readable already, so the wake is not
    // lost.
    if (m_wakeFd >= 0 && ::write(m_wakeFd, &one, sizeof one) < 0 && errno != EAGAIN)
        qCWarning(lcServices).noquote() << "the sender of big answers cannot be woken";
}

void BulkReplySender::run()
{
    pthread_setname_np(pthread_self(), "http-bulk");
    std::vector<Outgoing> writing;
    std::vector<pollfd> polled;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping) {
                m_handedOver.insert(m_handedOver.end(), writing.begin(), writing.end());
                return;
            }
            writing.insert(writing.end(), m_handedOver.begin(), m_handedOver.end());
            m_handedOver.clear();
        }
        for (Outgoing &outgoing : writing) {
            // Empty bytes mark an answer not serialised yet. This runs outside the lock, so a big
            // reply does not hold up send.
            if (outgoing.bytes.isEmpty()) {
                outgoing.bytes = outgoing.reply.toBytes();
                outgoing.reply = HttpReply();
            }
        }
        polled.assign(1, pollfd {m_wakeFd, POLLIN, 0});
        for (const Outgoing &outgoing : writing)
            polled.push_back({outgoing.fd, POLLOUT, 0});
        // The one-second limit lets stalls be noticed while no socket is ready.
        if (::poll(polled.data(), nfds_t(polled.size()), 1000) < 0 && errno != EINTR) {
            qCWarning(lcServices).noquote() << "the sender of big answers cannot wait on its connections";
            continue;
        }
        quint64 woken = 0;
        if (polled.front().revents & POLLIN)
            (void)::read(m_wakeFd, &woken, sizeof woken);
        const qint64 nowMs = monotonicMs();
        for (size_t i = 0; i < writing.size(); ++i) {
            Outgoing &outgoing = writing[i];
            // Slot 0 is the wake descriptor, so answer i has slot i + 1. Errors and hang-ups also
            // set revents, and the write then finds the connection gone.
            const bool done = polled[i + 1].revents && !writeSome(&outgoing, nowMs);
            const bool stalled = !done && nowMs - outgoing.lastProgressMs > kStallMs;
            if (!done && !stalled)
                continue;
            if (outgoing.written < outgoing.bytes.size())
                qCInfo(lcServices).noquote()
                    << "HTTP answer cut off after" << outgoing.written << "of" << outgoing.bytes.size()
                    << "bytes: its client" << (stalled ? "took nothing for a minute" : "is gone");
            ::close(outgoing.fd);
            outgoing.fd = -1;
        }
        // Erasing waits until the loop is over, because removing earlier would shift the answers
        // against their poll slots.
        writing.erase(std::remove_if(writing.begin(), writing.end(), [](const Outgoing &o) { return o.fd < 0; }),
                      writing.end());
    }
}

bool BulkReplySender::writeSome(Outgoing *outgoing, qint64 nowMs)
{
    const qint64 left = outgoing->bytes.size() - outgoing->written;
    const ssize_t step = ::send(outgoing->fd, outgoing->bytes.constData() + outgoing->written,
                                size_t(std::min(left, kStepBytes)), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full socket buffer or an interrupted call keeps the answer but leaves lastProgressMs
    // alone, so the stall time goes on counting.
    if (step < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    outgoing->written += step;
    outgoing->lastProgressMs = nowMs;
    return outgoing->written < outgoing->bytes.size();
}
