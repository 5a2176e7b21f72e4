#include "datagrambatch.h"

#include <cerrno>

namespace zorvi {

DatagramReceiveBatch::DatagramReceiveBatch(size_t capacity, size_t datagramSize)
    : m_datagramSize(datagramSize)
    , m_bytes(capacity * datagramSize)
    , m_pieces(capacity)
    , m_from(capacity)
    , m_messages(capacity)
{
    for (size_t i = 0; i < capacity; ++i)
        m_pieces[i] = {m_bytes.data() + i * datagramSize, datagramSize};
}

size_t DatagramReceiveBatch::receive(int fd)
{
    for (size_t i = 0; i < m_messages.size(); ++i) {
        m_messages[i] = {};
        m_messages[i].msg_hdr.msg_iov = &m_pieces[i];
        m_messages[i].msg_hdr.msg_iovlen = 1;
        m_messages[i].msg_hdr.msg_name = &m_from[i];
        m_messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
    }
    int got;
    do {
        got = recvmmsg(fd, m_messages.data(), unsigned(m_messages.size()), MSG_DONTWAIT | MSG_TRUNC, nullptr);
    } while (got < 0 && errno == EINTR);
    return got > 0 ? size_t(got) : 0;
}

} // namespace zorvi
