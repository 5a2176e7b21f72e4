#include "datagramoutbox.h"

#include <algorithm>
#include <sys/socket.h>

namespace sdkserver {

namespace {

constexpr size_t kBatch = 64;

} // namespace

DatagramOutbox::DatagramOutbox(int fd, DatagramLoss &loss)
    : m_fd(fd)
    , m_loss(loss)
{ }

void DatagramOutbox::add(const char *data, size_t size, const UdpAddress &to)
{
    if (m_loss.drop())
        return;
    // The slots are kept between turns, so their buffers are reused.
    if (m_count == m_queued.size())
        m_queued.emplace_back();
    Datagram &slot = m_queued[m_count++];
    slot.to = to;
    slot.bytes.assign(data, data + size);
    if (m_count == kBatch)
        flush();
}

void DatagramOutbox::flush()
{
    iovec pieces[kBatch];
    mmsghdr messages[kBatch] = {};
    for (size_t sent = 0; sent < m_count;) {
        const size_t count = std::min(kBatch, m_count - sent);
        for (size_t i = 0; i < count; ++i) {
            Datagram &datagram = m_queued[sent + i];
            pieces[i] = {datagram.bytes.data(), datagram.bytes.size()};
            messages[i].msg_hdr.msg_name = &datagram.to.storage;
            messages[i].msg_hdr.msg_namelen = datagram.to.length;
            messages[i].msg_hdr.msg_iov = &pieces[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int done = sendmmsg(m_fd, messages, unsigned(count), MSG_DONTWAIT);
        // A datagram the kernel will not take now is lost, as on any link;
        // KCP sends it again.
        sent += done > 0 ? size_t(done) : 1;
    }
    m_count = 0;
}

} // namespace sdkserver
