#include "util/threadpool.h"

#include <system_error>

namespace zorvi {

ThreadPool::ThreadPool(unsigned workers)
{
    if (workers == 0)
        workers = std::thread::hardware_concurrency();
    m_workerCount = workers;
    m_workers.reserve(workers);
    try {
        for (unsigned i = 0; i < workers; ++i)
            m_workers.emplace_back(&ThreadPool::workerLoop, this);
    } catch (const std::system_error &) {
        stopAndJoin();
        throw;
    }
}

ThreadPool::~ThreadPool()
{
    close();
    stopAndJoin();
}

void ThreadPool::close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
}

void ThreadPool::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
}

void ThreadPool::stopAndJoin()
{
    stop();
    for (std::thread &worker : m_workers)
        worker.join();
    m_workers.clear();
}

void ThreadPool::enqueue(std::unique_ptr<Task> task)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_tasks.push_back(std::move(task));
        // One task wakes one sleeping worker, and only one not woken already:
        // waking all makes them race for the task, and signalling a worker
        // that is already waking costs a system call for nothing.
        if (m_idle > m_woken) {
            ++m_woken;
            wake = true;
        }
    }
    if (wake)
        m_wake.notify_one();
}

size_t ThreadPool::queuedCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_tasks.size();
}

bool ThreadPool::takeTasks(TaskQueue &batch)
{
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stopping && m_tasks.empty()) {
        ++m_idle;
        m_wake.wait(lock);
        --m_idle;
        if (m_woken > 0)
            --m_woken;
    }
    if (m_stopping)
        return false;
    // A lone worker takes the whole queue: it runs the tasks in order anyway,
    // and the committing threads no longer meet it at the lock for each task.
    if (m_workerCount == 1) {
        batch.swap(m_tasks);
    } else {
        batch.push_back(std::move(m_tasks.front()));
        m_tasks.pop_front();
    }
    return true;
}

void ThreadPool::workerLoop()
{
    TaskQueue batch;
    while (takeTasks(batch)) {
        while (!batch.empty() && !m_stopping) {
            const std::unique_ptr<Task> task = std::move(batch.front());
            batch.pop_front();
            task->run();
        }
        batch.clear(); // a stop drops what is left
    }
}

} // namespace zorvi
