#include "boardreader.h"

#include <pthread.h>

BoardReader::BoardReader(std::function<void()> finishedWaiting)
    : m_finishedWaiting(std::move(finishedWaiting))
    , m_thread([this] { run(); })
{ }

BoardReader::~BoardReader()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void BoardReader::read(const BoardPages &pages, Build build, Done done)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back({pages, std::move(build), std::move(done)});
    }
    m_wake.notify_one();
}

std::vector<std::pair<BoardReader::Done, QByteArray>> BoardReader::takeFinished()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_finished, {});
}

void BoardReader::run()
{
    pthread_setname_np(pthread_self(), "board-reader");
    for (;;) {
        Queued next;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
            if (m_stopping)
                return;
            next = std::move(m_queue.front());
            m_queue.erase(m_queue.begin());
        }
        const QByteArray built = next.build(next.pages);
        next.pages = BoardPages(); // let go of the shared pages here, not on the owner's thread
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished.emplace_back(std::move(next.done), built);
        }
        m_finishedWaiting();
    }
}
