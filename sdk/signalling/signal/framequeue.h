#pragma once

#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace zorvi {

// The frames a signalling transport has yet to write, oldest first. Any
// thread queues; the transport's own thread takes them one at a time.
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
    // Puts frames taken but not sent back in front, in their order.
    void putBack(std::list<std::shared_ptr<Entry>> entries);
    // Frames waiting and the age in whole seconds of the oldest (0 when none).
    void state(int *size, int *ageSeconds);

private:
    std::mutex m_lock;
    std::list<std::shared_ptr<Entry>> m_entries;
};

} // namespace zorvi
