#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace capture {

// Calls a function on a thread of its own at a steady pace, the first call at
// once, until stopped. A late call does not make the following ones come
// faster to catch up.
class PacedWorker
{
public:
    PacedWorker() = default;
    PacedWorker(const PacedWorker &) = delete;
    PacedWorker &operator=(const PacedWorker &) = delete;
    ~PacedWorker() { stop(); }

    // Restarts when running.
    void start(std::chrono::microseconds interval, std::function<void()> tick);
    // Returns once the thread has ended; never call it from tick.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

private:
    void run(std::chrono::microseconds interval, const std::function<void()> &tick);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

} // namespace capture
