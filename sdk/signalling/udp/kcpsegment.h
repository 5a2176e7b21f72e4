#pragma once

#include <cstdint>

namespace zorvi {

struct KcpLink
{
    KcpLink *prev = nullptr;
    KcpLink *next = nullptr;
};

// One KCP segment in memory: header record and payload in one allocation.
struct KcpSegment : KcpLink
{
    uint32_t conv = 0;
    uint32_t cmd = 0;
    uint32_t frg = 0;
    uint32_t wnd = 0;
    uint32_t ts = 0;
    uint32_t sn = 0;
    uint32_t una = 0;
    uint32_t len = 0;
    uint32_t resendTs = 0;
    uint32_t rto = 0;
    uint32_t fastAck = 0;
    uint32_t xmit = 0;
    // Payload bytes the allocation holds, len or more.
    uint32_t capacity = 0;

    uint8_t *data() { return reinterpret_cast<uint8_t *>(this + 1); }

    // Room for a len-byte payload; null when memory runs out. A segment
    // destroyed on a thread is kept for that thread's next ones, up to a
    // bound: a burst of small messages creates and destroys a hundred
    // segments at once, which costs the general allocator more than the
    // rest of KCP's work on them.
    static KcpSegment *create(uint32_t len);
    static void destroy(KcpSegment *segment);
};

// Doubly linked list that owns its segments.
class KcpSegmentList
{
public:
    KcpSegmentList() { m_head.prev = m_head.next = &m_head; }
    ~KcpSegmentList() { clear(); }
    KcpSegmentList(const KcpSegmentList &) = delete;
    KcpSegmentList &operator=(const KcpSegmentList &) = delete;

    bool empty() const { return m_head.next == &m_head; }
    KcpLink *head() { return &m_head; }
    // Null past either end.
    KcpSegment *first() const { return at(m_head.next); }
    KcpSegment *last() const { return at(m_head.prev); }
    KcpSegment *next(const KcpSegment *segment) const { return at(segment->next); }
    KcpSegment *prev(const KcpSegment *segment) const { return at(segment->prev); }

    void insertAfter(KcpLink *position, KcpSegment *segment)
    {
        segment->prev = position;
        segment->next = position->next;
        position->next->prev = segment;
        position->next = segment;
    }
    void pushBack(KcpSegment *segment) { insertAfter(m_head.prev, segment); }
    // Takes the segment out of whatever list holds it; the caller owns it then.
    static KcpSegment *unlink(KcpSegment *segment)
    {
        segment->prev->next = segment->next;
        segment->next->prev = segment->prev;
        segment->prev = segment->next = nullptr;
        return segment;
    }
    void remove(KcpSegment *segment) { KcpSegment::destroy(unlink(segment)); }
    void clear()
    {
        while (!empty())
            remove(first());
    }

private:
    KcpSegment *at(KcpLink *link) const { return link == &m_head ? nullptr : static_cast<KcpSegment *>(link); }

    KcpLink m_head;
};

} // namespace zorvi
