#include "signal/framequeue.h"

#include "prefetchwrite.h"
#include "signal/signalframe.h"

#include <ctime>
#include <iterator>
#include <mutex>

namespace zorvi {

namespace {

// An array emptied with more room than this gives it back: one burst must
// not pin its peak for the life of the connection.
constexpr size_t kKeptEntries = 4096;
// What a string holds without an allocation of its own.
const size_t kInlineBytes = std::string().capacity();
// Storage of written frames kept for the next ones: about one send buffer.
constexpr size_t kSpareBytes = 128 * 1024;
// How far ahead a caller asks for the slots it will write: a few hundred
// bytes, the time of about as many frames as a line takes to come from
// another core.
constexpr size_t kSlotsAhead = 8;

// Ages are read in whole seconds: the coarse clock, a few milliseconds
// behind, costs a fraction of the precise one on every queued frame. Both
// count from the same start, so they compare with steady_clock.
std::chrono::steady_clock::time_point coarseNow()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec)
                                                 + std::chrono::nanoseconds(now.tv_nsec));
}

// A small frame's bytes go straight into its string; a large one's into the
// storage of a written frame.
FrameQueue::Entry entryOf(const char *data, int length, int code, int flag, std::string storage = {})
{
    if (storage.capacity() <= kInlineBytes)
        return FrameQueue::Entry {std::string(data, size_t(length)), code, flag, coarseNow()};
    storage.assign(data, size_t(length));
    return FrameQueue::Entry {std::move(storage), code, flag, coarseNow()};
}

void releaseOrClear(std::vector<FrameQueue::Entry> &entries)
{
    if (entries.capacity() > kKeptEntries)
        std::vector<FrameQueue::Entry>().swap(entries);
    else
        entries.clear();
}

} // namespace

bool FrameQueue::push(const char *data, int length, int code, int flag, bool *wasEmpty)
{
    if (!data || length < 0 || length > SignalFrame::maxFrameSize)
        return false;
    Entry entry = entryOf(data, length, code, flag, size_t(length) > kInlineBytes ? spareStorage() : std::string());
    {
        std::lock_guard<Lock> guard(m_lock);
        if (wasEmpty)
            *wasEmpty = m_head == m_entries.size();
        m_bytes += entry.data.size();
        m_entries.push_back(std::move(entry));
        // The next slots were last read by the transport's thread: taken for
        // writing now, while this caller goes on, they are this core's by the
        // time a frame lands in them, and the unlock after it has no wait.
        if (m_entries.capacity() > m_entries.size() + kSlotsAhead)
            cpu::prefetchForWrite(m_entries.data() + m_entries.size() + kSlotsAhead);
    }
    return true;
}

std::string FrameQueue::spareStorage()
{
    std::lock_guard<Lock> guard(m_lock);
    if (m_spare.empty())
        return {};
    std::string storage = std::move(m_spare.back());
    m_spare.pop_back();
    m_spareBytes -= storage.capacity();
    return storage;
}

bool FrameQueue::pushIfEmpty(const std::string &frame, int code, int flag)
{
    std::lock_guard<Lock> guard(m_lock);
    if (m_head != m_entries.size())
        return false;
    m_bytes += frame.size();
    m_entries.push_back(entryOf(frame.data(), int(frame.size()), code, flag));
    return true;
}

std::shared_ptr<FrameQueue::Entry> FrameQueue::takeFirst()
{
    std::lock_guard<Lock> guard(m_lock);
    if (m_head == m_entries.size())
        return nullptr;
    auto first = std::make_shared<Entry>(std::move(m_entries[m_head++]));
    m_bytes -= first->data.size();
    dropTaken();
    return first;
}

void FrameQueue::takeUpTo(size_t maxBytes, std::vector<Entry> &taken)
{
    // The frames taken last time have been written. The storage of those
    // that had their own goes back to the callers for their next frames:
    // allocated on one thread and freed on another, a burst of 1 KB frames
    // kept growing and trimming the heap, a page fault every few frames.
    // Their array, emptied here where it is still in the cache, serves the
    // queue again.
    std::vector<Entry> written;
    written.swap(taken);
    std::vector<std::string> storage;
    for (Entry &entry : written) {
        if (entry.data.capacity() > kInlineBytes)
            storage.push_back(std::move(entry.data));
    }
    releaseOrClear(written);
    size_t skip = 0; // frames taken before, at the front of a swapped array
    {
        std::lock_guard<Lock> guard(m_lock);
        for (std::string &spare : storage) {
            if (m_spareBytes + spare.capacity() > kSpareBytes)
                break; // the rest is freed below
            m_spareBytes += spare.capacity();
            m_spare.push_back(std::move(spare));
        }
        if (m_bytes <= maxBytes) {
            // Everything, in constant time: callers queueing meanwhile wait
            // for a swap, not for a copy of each frame.
            taken.swap(m_entries);
            m_entries.swap(written);
            skip = m_head;
            m_head = 0;
            m_bytes = 0;
        } else {
            // Ends before the last frame: all of them would not fit.
            for (size_t bytes = 0; bytes + m_entries[m_head].data.size() <= maxBytes; ++m_head) {
                bytes += m_entries[m_head].data.size();
                m_bytes -= m_entries[m_head].data.size();
                taken.push_back(std::move(m_entries[m_head]));
            }
            dropTaken();
        }
    }
    taken.erase(taken.begin(), taken.begin() + long(skip));
}

void FrameQueue::putBack(std::vector<Entry> entries)
{
    std::lock_guard<Lock> guard(m_lock);
    m_entries.erase(m_entries.begin(), m_entries.begin() + long(m_head));
    m_head = 0;
    for (const Entry &entry : entries)
        m_bytes += entry.data.size();
    m_entries.insert(m_entries.begin(), std::make_move_iterator(entries.begin()),
                     std::make_move_iterator(entries.end()));
}

bool FrameQueue::empty()
{
    std::lock_guard<Lock> guard(m_lock);
    return m_head == m_entries.size();
}

void FrameQueue::state(int *size, int *ageSeconds)
{
    std::lock_guard<Lock> guard(m_lock);
    const bool none = m_head == m_entries.size();
    if (size)
        *size = int(m_entries.size() - m_head);
    if (ageSeconds)
        *ageSeconds = none ? 0
                           : int(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now()
                                                                                  - m_entries[m_head].queued)
                                     .count());
}

void FrameQueue::dropTaken()
{
    if (m_head == m_entries.size()) {
        releaseOrClear(m_entries);
        m_head = 0;
    } else if (m_head > kKeptEntries && m_head * 2 > m_entries.size()) {
        // A queue that never empties moves its live half down now and then,
        // so taking stays linear.
        m_entries.erase(m_entries.begin(), m_entries.begin() + long(m_head));
        m_head = 0;
    }
}

} // namespace zorvi
