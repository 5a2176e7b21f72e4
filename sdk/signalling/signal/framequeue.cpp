#include "signal/framequeue.h"

#include "signal/signalframe.h"

namespace zorvi {

namespace {

std::shared_ptr<FrameQueue::Entry> entryOf(const char *data, int length, int code, int flag)
{
    auto entry = std::make_shared<FrameQueue::Entry>();
    entry->data.assign(data, size_t(length));
    entry->code = code;
    entry->flag = flag;
    entry->queued = std::chrono::steady_clock::now();
    return entry;
}

} // namespace

bool FrameQueue::push(const char *data, int length, int code, int flag, bool *wasEmpty)
{
    if (!data || length < 0 || length > SignalFrame::maxFrameSize)
        return false;
    std::shared_ptr<Entry> entry = entryOf(data, length, code, flag);
    std::lock_guard<std::mutex> guard(m_lock);
    if (wasEmpty)
        *wasEmpty = m_entries.empty();
    m_entries.push_back(std::move(entry));
    return true;
}

bool FrameQueue::pushIfEmpty(const std::string &frame, int code, int flag)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_entries.empty())
        return false;
    m_entries.push_back(entryOf(frame.data(), int(frame.size()), code, flag));
    return true;
}

std::shared_ptr<FrameQueue::Entry> FrameQueue::takeFirst()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_entries.empty())
        return nullptr;
    std::shared_ptr<Entry> first = std::move(m_entries.front());
    m_entries.pop_front();
    return first;
}

void FrameQueue::putBack(std::list<std::shared_ptr<Entry>> entries)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_entries.splice(m_entries.begin(), entries);
}

void FrameQueue::state(int *size, int *ageSeconds)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (size)
        *size = int(m_entries.size());
    if (ageSeconds)
        *ageSeconds = m_entries.empty() ? 0
                                        : int(std::chrono::duration_cast<std::chrono::seconds>(
                                                  std::chrono::steady_clock::now() - m_entries.front()->queued)
                                                  .count());
}

} // namespace zorvi
