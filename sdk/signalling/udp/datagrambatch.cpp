/*
 * Moves UDP datagrams between a socket and memory in batches. On the way in, receive fills one
 * slot per kernel message and then lists the datagrams found in the slots; the accessors index
 * that list, which the next receive replaces. On the way out, add copies each datagram into one
 * buffer as part of a run, and flush turns the runs into messages. A turn has to end with flush,
 * since add sends by itself only when the queue would pass maxQueuedBytes.
 */
#include "datagrambatch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/udp.h>

#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103
#endif
#ifndef UDP_GRO
#define UDP_GRO 104
#endif

namespace zorvi {

namespace {

// One IP packet: the largest run the kernel can hand over in one piece.
constexpr size_t kRunSlotSize = 65536;
constexpr size_t kSendBatch = 64;
// Room for one control message carrying an int.
constexpr size_t kControlSize = CMSG_SPACE(sizeof(int));

// A null address matches only a run stored without one, so connected and addressed sends do not
// share a run.
bool sameAddress(const sockaddr_storage &a, socklen_t aLength, const sockaddr_storage *b, socklen_t bLength)
{
    if (!b)
        return aLength == 0;
    return aLength == bLength && std::memcmp(&a, b, aLength) == 0;
}

} // namespace

DatagramReceiveBatch::DatagramReceiveBatch(size_t capacity, size_t datagramSize)
    : m_datagramSize(datagramSize)
    , m_pieces(capacity)
    , m_from(capacity)
    , m_messages(capacity)
    , m_control(capacity, std::vector<char>(kControlSize))
{
    allocateSlots(datagramSize);
}

void DatagramReceiveBatch::allocateSlots(size_t slotSize)
{
    // Replaces the buffer, so pointers handed out by data() die here. The pieces must already be
    // sized, as their count sets the number of slots.
    m_slotSize = slotSize;
    m_bytes.reset(new uint8_t[m_pieces.size() * slotSize]);
    for (size_t i = 0; i < m_pieces.size(); ++i)
        m_pieces[i] = {m_bytes.get() + i * slotSize, slotSize};
}

bool DatagramReceiveBatch::enableCoalescing(int fd)
{
    const int on = 1;
    if (setsockopt(fd, IPPROTO_UDP, UDP_GRO, &on, sizeof on) != 0)
        return false;
    m_coalescing = true;
    // A run can be as long as an IP packet and would be truncated in smaller slots. m_datagramSize
    // stays as it was, so cut() still judges by the caller's limit.
    if (m_slotSize < kRunSlotSize)
        allocateSlots(kRunSlotSize);
    return true;
}

size_t DatagramReceiveBatch::runSegmentSize(size_t slot) const
{
    if (!m_coalescing)
        return 0;
    const msghdr &header = m_messages[slot].msg_hdr;
    for (const cmsghdr *control = CMSG_FIRSTHDR(&header); control;
         control = CMSG_NXTHDR(const_cast<msghdr *>(&header), const_cast<cmsghdr *>(control))) {
        if (control->cmsg_level == IPPROTO_UDP && control->cmsg_type == UDP_GRO) {
            int segmentSize = 0;
            std::memcpy(&segmentSize, CMSG_DATA(control), sizeof segmentSize);
            // Zero or less counts as no run, because receive advances by this value and would
            // otherwise never finish.
            return segmentSize > 0 ? size_t(segmentSize) : 0;
        }
    }
    return 0;
}

size_t DatagramReceiveBatch::receive(int fd)
{
    m_datagrams.clear();
    for (size_t i = 0; i < m_messages.size(); ++i) {
        // Filled afresh for each call: the kernel overwrites the name and control lengths with
        // what it actually wrote.
        m_messages[i] = {};
        m_messages[i].msg_hdr.msg_iov = &m_pieces[i];
        m_messages[i].msg_hdr.msg_iovlen = 1;
        m_messages[i].msg_hdr.msg_name = &m_from[i];
        m_messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
        if (m_coalescing) {
            m_messages[i].msg_hdr.msg_control = m_control[i].data();
            m_messages[i].msg_hdr.msg_controllen = m_control[i].size();
        }
    }
    int got;
    do {
        // MSG_TRUNC makes msg_len the datagram's full length even where the slot was shorter;
        // cut() depends on it.
        got = recvmmsg(fd, m_messages.data(), unsigned(m_messages.size()), MSG_DONTWAIT | MSG_TRUNC, nullptr);
    } while (got < 0 && errno == EINTR);
    m_slotsTaken = got > 0 ? size_t(got) : 0;
    for (size_t slot = 0; got > 0 && slot < size_t(got); ++slot) {
        const uint8_t *bytes = static_cast<const uint8_t *>(m_pieces[slot].iov_base);
        const size_t length = m_messages[slot].msg_len;
        const size_t segmentSize = runSegmentSize(slot);
        // A run always fits its slot; a single datagram past the slot was cut
        // and is told as such by its size.
        if (segmentSize == 0 || length > m_slotSize) {
            m_datagrams.push_back({bytes, length, slot});
            continue;
        }
        // A run of 3000 bytes with segment size 1400 gives datagrams of 1400, 1400 and 200 bytes,
        // all naming the same slot and so the same sender.
        for (size_t at = 0; at < length; at += segmentSize)
            m_datagrams.push_back({bytes + at, std::min(segmentSize, length - at), slot});
    }
    return m_datagrams.size();
}

DatagramSendBatch::DatagramSendBatch(int fd, Sender sender)
    : m_fd(fd)
    , m_send(std::move(sender))
{
    if (!m_send)
        m_send = [](int to, mmsghdr *messages, unsigned count) {
            return sendmmsg(to, messages, count, MSG_DONTWAIT | MSG_NOSIGNAL);
        };
    // A kernel that knows the option segments; the value only says none is
    // set for the socket as a whole.
    int segmentSize = 0;
    socklen_t length = sizeof segmentSize;
    m_segmenting = getsockopt(fd, IPPROTO_UDP, UDP_SEGMENT, &segmentSize, &length) == 0;
}

// Sizes 1400, 1400 and 600 share a run, and the 600 closes it. With 1400-byte datagrams the byte
// limit ends a run at 42 of them (58800 bytes), before the count limit does.
bool DatagramSendBatch::extends(const Run &run, size_t size, const sockaddr_storage *to, socklen_t toLength) const
{
    return m_segmenting && size > 0 && !run.closed && size <= run.segmentSize && run.count < maxRunDatagrams
        && run.bytes + size <= maxRunBytes && sameAddress(run.to, run.toLength, to, toLength);
}

void DatagramSendBatch::add(const uint8_t *bytes, size_t size, const sockaddr_storage *to, socklen_t toLength)
{
    // A turn that sends much sends it in parts rather than holding it all.
    if (m_used > 0 && m_used + size > maxQueuedBytes)
        flush();
    // Runs hold offsets rather than pointers, so they survive this move of the buffer.
    if (m_used + size > m_bytes.size())
        m_bytes.resize(std::max(m_used + size, 2 * m_bytes.size()));
    std::memcpy(m_bytes.data() + m_used, bytes, size);
    if (!m_runs.empty() && extends(m_runs.back(), size, to, toLength)) {
        Run &run = m_runs.back();
        run.bytes += size;
        ++run.count;
        run.closed = size < run.segmentSize;
    } else {
        Run run {m_used, size, size, 1, false, {}, 0};
        if (to) {
            std::memcpy(&run.to, to, toLength);
            run.toLength = toLength;
        }
        m_runs.push_back(run);
    }
    m_used += size;
}

void DatagramSendBatch::splitRuns(size_t from)
{
    // Runs before from are kept one for one, so flush's index still points at the first unsent
    // run. A later run of 3000 bytes at offset 2800 with segment size 1400 becomes runs at 2800,
    // 4200 and 5600.
    std::vector<Run> single(m_runs.begin(), m_runs.begin() + long(from));
    for (size_t i = from; i < m_runs.size(); ++i) {
        const Run &run = m_runs[i];
        for (size_t at = 0; at < run.bytes; at += run.segmentSize) {
            Run one = run;
            one.offset = run.offset + at;
            one.bytes = std::min(run.segmentSize, run.bytes - at);
            one.count = 1;
            single.push_back(one);
        }
    }
    m_runs.swap(single);
}

void DatagramSendBatch::flush()
{
    iovec pieces[kSendBatch];
    mmsghdr messages[kSendBatch];
    char control[kSendBatch][kControlSize];
    for (size_t sent = 0; sent < m_runs.size();) {
        const size_t count = std::min(kSendBatch, m_runs.size() - sent);
        for (size_t i = 0; i < count; ++i) {
            Run &run = m_runs[sent + i];
            pieces[i] = {m_bytes.data() + run.offset, run.bytes};
            messages[i] = {};
            msghdr &header = messages[i].msg_hdr;
            header.msg_iov = &pieces[i];
            header.msg_iovlen = 1;
            if (run.toLength > 0) {
                // Points into m_runs, which must stay unchanged until m_send returns.
                header.msg_name = &run.to;
                header.msg_namelen = run.toLength;
            }
            if (run.count > 1) {
                std::memset(control[i], 0, kControlSize);
                header.msg_control = control[i];
                header.msg_controllen = CMSG_SPACE(sizeof(uint16_t));
                cmsghdr *segment = CMSG_FIRSTHDR(&header);
                segment->cmsg_level = IPPROTO_UDP;
                segment->cmsg_type = UDP_SEGMENT;
                segment->cmsg_len = CMSG_LEN(sizeof(uint16_t));
                // Fits 16 bits: a run of several datagrams holds at most maxRunBytes, so its
                // segment size is below that.
                const uint16_t segmentSize = uint16_t(run.segmentSize);
                std::memcpy(CMSG_DATA(segment), &segmentSize, sizeof segmentSize);
            }
        }
        // A partial send returns the number of messages taken. An error is reported only when the
        // first message fails, so errno below concerns m_runs[sent].
        const int done = m_send(m_fd, messages, unsigned(count));
        if (done > 0) {
            sent += size_t(done);
            continue;
        }
        // A path that cannot segment (no checksum offload, a smaller MTU)
        // refuses the run as a whole: from now on each datagram leaves on
        // its own.
        if (m_runs[sent].count > 1 && (errno == EIO || errno == EINVAL || errno == ENOPROTOOPT)) {
            m_segmenting = false;
            // After the split each remaining run has one datagram, so this branch is not taken
            // twice in one flush.
            splitRuns(sent);
            continue;
        }
        // Dropping the refused run keeps the loop moving towards its end; the runs behind it still
        // get their try.
        ++sent;
    }
    m_runs.clear();
    m_used = 0;
}

} // namespace zorvi
