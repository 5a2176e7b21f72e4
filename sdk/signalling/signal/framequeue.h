#pragma once

#include "util/spinningmutex.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zorvi {

// The frames a signalling transport has yet to write, oldest first. Any
// thread queues; the transport's own thread takes them one at a time or as
// many as fit its send buffer in one go.
class FrameQueue
{
public:
    struct Entry
    {
        std::string data;
        int code = 0; // the frame's message code, -1 for a heartbeat
        int flag = 0;
        std::chrono::steady_clock::time_point queued;
    };

    // False for a frame over 100000 bytes or no data: nothing is queued.
    // wasEmpty, when given, tells whether nothing waited before.
    bool push(const char *data, int length, int code, int flag, bool *wasEmpty = nullptr);
    // Queues only when nothing waits (a heartbeat on an idle link).
    bool pushIfEmpty(const std::string &frame, int code, int flag);
    // Null when nothing waits.
    std::shared_ptr<Entry> takeFirst();
    // Replaces `taken` with the oldest frames whose bytes fit in maxBytes
    // together, in order; what it held before has been written, and its
    // storage serves the next frames queued.
    void takeUpTo(size_t maxBytes, std::vector<Entry> &taken);
    // Puts frames taken but not sent back in front, in their order.
    void putBack(std::vector<Entry> entries);
    bool empty();
    // Frames waiting and the age in whole seconds of the oldest (0 when none).
    void state(int *size, int *ageSeconds);

private:
    // Kept in one growing array read from m_head on, rather than a node per
    // frame: a small frame then costs no allocation on the caller's thread
    // and no free on the transport's.
    void dropTaken();
    std::string spareStorage();

    // Taken once per queued frame by the callers, and briefly by the
    // transport's thread: a sleep on each meeting cost more than the frame.
    // scripts/bench-framequeue-lock.sh times it again against std::mutex
    // (ORBI_FRAME_QUEUE_STD_MUTEX).
#ifdef ZORVI_FRAME_QUEUE_STD_MUTEX
    using Lock = std::mutex;
#else
    using Lock = SpinningMutex;
#endif
    Lock m_lock;
    std::vector<Entry> m_entries;
    size_t m_head = 0;
    size_t m_bytes = 0; // of the frames from m_head on
    // Storage of written frames for the next ones, up to a bound.
    std::vector<std::string> m_spare;
    size_t m_spareBytes = 0;
};

} // namespace zorvi
