#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <sys/socket.h>
#include <vector>

namespace zorvi {

// Takes the datagrams waiting on a non-blocking UDP socket several at a time:
// on a busy link a system call per datagram costs more than KCP's own work.
// Once coalescing is on, the kernel may also hand a run of datagrams of one
// size over in one piece (UDP GRO), which is cut back into the datagrams
// here: a burst from a sender that sends runs (DatagramSendBatch) then
// crosses the receiving socket once.
class DatagramReceiveBatch
{
public:
    DatagramReceiveBatch(size_t capacity, size_t datagramSize);

    // Asks the kernel for runs on `fd`; false where it cannot, and datagrams
    // then come one by one as before.
    bool enableCoalescing(int fd);
    // Datagrams taken (a run counts each of its datagrams); 0 when none
    // waits or the socket reports an error (a refusal from the peer's host:
    // KCP resends).
    size_t receive(int fd);
    // The last receive found fewer than capacity waiting: asking again at
    // once would only cost a system call that finds nothing.
    bool drained() const { return m_slotsTaken < m_messages.size(); }
    const uint8_t *data(size_t index) const { return m_datagrams[index].data; }
    // The datagram's whole size: above the datagram size it was cut.
    size_t size(size_t index) const { return m_datagrams[index].size; }
    bool cut(size_t index) const { return size(index) > m_datagramSize; }
    const sockaddr_storage &from(size_t index) const { return m_from[m_datagrams[index].slot]; }
    socklen_t fromLength(size_t index) const { return m_messages[m_datagrams[index].slot].msg_hdr.msg_namelen; }

private:
    struct Datagram
    {
        const uint8_t *data;
        size_t size;
        size_t slot;
    };

    void allocateSlots(size_t slotSize);
    // The datagram size of the run in slot, 0 when it holds one datagram.
    size_t runSegmentSize(size_t slot) const;

    size_t m_datagramSize;
    size_t m_slotSize = 0;
    size_t m_slotsTaken = 0;
    bool m_coalescing = false;
    // Slots of up to 64 KiB each: not cleared, the kernel writes them.
    std::unique_ptr<uint8_t[]> m_bytes;
    std::vector<iovec> m_pieces;
    std::vector<sockaddr_storage> m_from;
    std::vector<mmsghdr> m_messages;
    std::vector<std::vector<char>> m_control;
    std::vector<Datagram> m_datagrams;
};

// Gathers the datagrams one turn sends and hands them to the kernel in as few
// calls as it takes. Consecutive datagrams of one size to one address (KCP's
// full datagrams of a burst) leave as one segmented send (UDP GSO), which the
// kernel cuts into the very same datagrams: on loopback each trip through the
// network stack costs about as much as the datagram it carries. Where the
// system cannot segment, every datagram leaves on its own, in batches
// (sendmmsg). For one thread.
class DatagramSendBatch
{
public:
    // sendmmsg's form; a test can count what leaves.
    using Sender = std::function<int(int fd, mmsghdr *messages, unsigned count)>;
    // Datagrams of one run at most, and its bytes at most (the kernel's own
    // limits are 64 segments and one IP packet).
    static constexpr size_t maxRunDatagrams = 64;
    static constexpr size_t maxRunBytes = 60000;
    // Bytes gathered before they leave on their own.
    static constexpr size_t maxQueuedBytes = 256 * 1024;

    explicit DatagramSendBatch(int fd, Sender sender = {});

    // `to`: null on a connected socket.
    void add(const uint8_t *bytes, size_t size, const sockaddr_storage *to = nullptr, socklen_t toLength = 0);
    // What the kernel will not take now is lost, as on any link: KCP sends
    // it again.
    void flush();
    bool segmenting() const { return m_segmenting; }

private:
    struct Run
    {
        size_t offset;
        size_t bytes;
        size_t segmentSize;
        size_t count;
        // A datagram shorter than the others ends a run.
        bool closed;
        sockaddr_storage to;
        socklen_t toLength;
    };

    bool extends(const Run &run, size_t size, const sockaddr_storage *to, socklen_t toLength) const;
    // Every run still to go becomes one run per datagram.
    void splitRuns(size_t from);

    int m_fd;
    Sender m_send;
    bool m_segmenting;
    std::vector<uint8_t> m_bytes;
    size_t m_used = 0;
    std::vector<Run> m_runs;
};

} // namespace zorvi
