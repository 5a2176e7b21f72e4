#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <vector>

namespace zorvi {

// Takes the datagrams waiting on a non-blocking UDP socket several at a time:
// on a busy link a system call per datagram costs more than KCP's own work.
class DatagramReceiveBatch
{
public:
    DatagramReceiveBatch(size_t capacity, size_t datagramSize);

    // Datagrams taken, at most capacity; 0 when none waits or the socket
    // reports an error (a refusal from the peer's host: KCP resends).
    size_t receive(int fd);
    const uint8_t *data(size_t index) const { return m_bytes.data() + index * m_datagramSize; }
    // The datagram's whole size: above the datagram size it was cut.
    size_t size(size_t index) const { return m_messages[index].msg_len; }
    bool cut(size_t index) const { return size(index) > m_datagramSize; }
    const sockaddr_storage &from(size_t index) const { return m_from[index]; }
    socklen_t fromLength(size_t index) const { return m_messages[index].msg_hdr.msg_namelen; }

private:
    size_t m_datagramSize;
    std::vector<uint8_t> m_bytes;
    std::vector<iovec> m_pieces;
    std::vector<sockaddr_storage> m_from;
    std::vector<mmsghdr> m_messages;
};

} // namespace zorvi
