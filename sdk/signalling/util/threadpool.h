#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

namespace zorvi {

// A fixed set of worker threads taking tasks from one first-in-first-out
// queue. Tasks start in commit order; with one worker they also finish in it.
class ThreadPool
{
public:
    // 0 workers means as many as the hardware reports. A worker that cannot
    // be started stops and joins the ones already running; then the
    // std::system_error goes on to the caller.
    explicit ThreadPool(unsigned workers);
    // Stops the workers and joins them; tasks still queued never run. Not to be
    // called from one of the pool's own tasks.
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    // Queues the callable and returns its future; an exception the callable
    // throws ends up in that future. Throws std::runtime_error
    // "task pool have closed commit." once the pool is closed.
    template<typename F> std::future<std::invoke_result_t<F>> commit(F &&task);
    // commit() for a caller that drops the future: the same queue and order,
    // without the future's shared state, whose completion costs a system call.
    // An exception the callable throws is dropped. Refuses as commit() does.
    template<typename F> void post(F &&task);

    // From now on commit refuses new tasks.
    void close();
    // Workers leave once their running task ends; queued tasks never run.
    void stop();
    // stop(), then waits for the workers to leave. Not from a task of the
    // pool.
    void stopAndJoin();

    size_t workerCount() const { return m_workers.size(); }
    size_t queuedCount() const;

private:
    struct Task
    {
        virtual ~Task() = default;
        virtual void run() noexcept = 0;
    };
    template<typename F> struct CallTask : Task
    {
        explicit CallTask(F &&f)
            : call(std::move(f))
        { }
        void run() noexcept override
        {
            try {
                call();
            } catch (...) {
                // Nobody waits for the result of a posted task.
            }
        }
        F call;
    };
    using TaskQueue = std::deque<std::unique_ptr<Task>>;

    void enqueue(std::unique_ptr<Task> task);

    bool takeTasks(TaskQueue &batch);
    void workerLoop();

    unsigned m_workerCount = 0;
    std::vector<std::thread> m_workers;
    TaskQueue m_tasks;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    unsigned m_idle = 0; // workers waiting for a task
    unsigned m_woken = 0; // of those, signalled and not yet awake
    std::atomic<bool> m_closed {false};
    std::atomic<bool> m_stopping {false};
};

template<typename F> std::future<std::invoke_result_t<F>> ThreadPool::commit(F &&task)
{
    using Result = std::invoke_result_t<F>;
    if (m_closed)
        throw std::runtime_error("task pool have closed commit.");
    std::packaged_task<Result()> packaged(std::forward<F>(task));
    std::future<Result> future = packaged.get_future();
    enqueue(std::make_unique<CallTask<std::packaged_task<Result()>>>(std::move(packaged)));
    return future;
}

template<typename F> void ThreadPool::post(F &&task)
{
    if (m_closed)
        throw std::runtime_error("task pool have closed commit.");
    using Callable = std::decay_t<F>;
    enqueue(std::make_unique<CallTask<Callable>>(Callable(std::forward<F>(task))));
}

} // namespace zorvi
