#include "util/orderednotices.h"

namespace zorvi {

void OrderedNotices::change(const std::function<void(const Queue &queue)> &change)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        change([this](Notice notice) { m_queued.push_back(std::move(notice)); });
        if (m_telling || m_queued.empty())
            return;
        m_telling = true;
    }
    for (;;) {
        Notice next;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_queued.empty()) {
                m_telling = false;
                return;
            }
            next = std::move(m_queued.front());
            m_queued.pop_front();
        }
        next();
    }
}

} // namespace zorvi
