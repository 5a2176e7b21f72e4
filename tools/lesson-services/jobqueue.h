#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

// Runs jobs on a thread of its own, in the order they were posted, and keeps
// what they finished with until the owner takes it on its own thread. The
// thread takes every job queued since it last ran at once, so that a job may
// go to disk together with the ones that queued behind it.
template<typename Job, typename Result> class JobQueue
{
public:
    // What becomes of the jobs still queued when the queue stops.
    enum class AtStop { RunThem, DropThem };
    // Runs on the queue's thread with the jobs posted since it last ran (none
    // when it was only woken); hands its results over with finish.
    using Run = std::function<void(std::vector<Job> &jobs)>;

    // finishedWaiting is called on the queue's thread when results wait; the
    // owner then takes them with takeFinished on its own.
    JobQueue(const char *threadName, AtStop atStop, Run run, std::function<void()> finishedWaiting)
        : m_atStop(atStop)
        , m_run(std::move(run))
        , m_finishedWaiting(std::move(finishedWaiting))
        , m_thread([this, threadName] { loop(threadName); })
    { }
    ~JobQueue() { stop(); }
    JobQueue(const JobQueue &) = delete;
    JobQueue &operator=(const JobQueue &) = delete;

    void post(Job job)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(job));
        }
        m_wake.notify_one();
    }
    // Runs the queue's work once more, with no job; a no-op once it stopped.
    void wake()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_woken = true;
        }
        m_wake.notify_one();
    }
    // From the work: hands results over to the owner.
    void finish(std::vector<Result> results)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (Result &result : results)
                m_finished.push_back(std::move(result));
        }
        m_finishedWaiting();
    }
    // The results finished since the owner last took them, in order.
    std::vector<Result> takeFinished()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::exchange(m_finished, {});
    }
    // True once the queue stops: a long job may end early.
    bool stopping() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopping;
    }
    // Ends the thread, once the jobs still queued have run (or were dropped);
    // the work is never run again afterwards. Called again, it does nothing.
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void loop(const char *threadName)
    {
        pthread_setname_np(pthread_self(), threadName);
        for (;;) {
            std::vector<Job> jobs;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_queue.empty() || m_woken || m_stopping; });
                if (m_stopping && (m_queue.empty() || m_atStop == AtStop::DropThem))
                    return;
                jobs.swap(m_queue);
                m_woken = false;
            }
            m_run(jobs);
        }
    }

    const AtStop m_atStop;
    const Run m_run;
    const std::function<void()> m_finishedWaiting;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Job> m_queue; // under m_mutex
    std::vector<Result> m_finished; // under m_mutex
    bool m_woken = false; // under m_mutex
    bool m_stopping = false; // under m_mutex
    std::thread m_thread; // last: it starts once the rest is made
};
