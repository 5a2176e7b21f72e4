#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace zorvi {

// Notices that reach their listeners in the order their changes happened,
// whichever threads make the changes, with no lock held while a listener
// runs (it may call back in, or wait for a thread that makes a change): the
// thread that finds no one telling tells every notice queued, its own and
// those others queue meanwhile.
class OrderedNotices
{
public:
    using Notice = std::function<void()>;
    using Queue = std::function<void(Notice)>;

    // Runs `change` under the notices' lock, with a way to queue the notices
    // it makes, then tells them unless another thread is telling already.
    void change(const std::function<void(const Queue &queue)> &change);

private:
    std::mutex m_lock;
    std::deque<Notice> m_queued;
    bool m_telling = false;
};

} // namespace zorvi
