#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace capture {

// How a pace keeps its time.
struct Pace
{
    std::chrono::microseconds interval {0};
    // A source of sound keeps real time on average: the ticks a late wake
    // cost are made up at once, as long as the pace is at most this far
    // behind; further behind, it goes on from now, and what it lost is lost.
    // Zero: a late tick only makes the next ones late (pictures, polls).
    std::chrono::microseconds catchUpBound {0};
    // Names the pace in the line that says it fell too far behind.
    std::string name;
};

// When the ticks of a pace are due, on any clock: the worker's, or a test's.
class PaceSchedule
{
public:
    using Clock = std::chrono::steady_clock;

    PaceSchedule(const Pace &pace, Clock::time_point first);

    // After the tick that was due, at now: when the next one is. When the
    // pace was further behind than its bound, the next one is due now and
    // fellBehind says by how much; else fellBehind is zero.
    Clock::time_point next(Clock::time_point now, std::chrono::microseconds &fellBehind);

private:
    const std::chrono::microseconds m_interval;
    const std::chrono::microseconds m_catchUpBound;
    Clock::time_point m_due;
};

// Calls a function on a thread of its own at a steady pace, the first call at
// once, until stopped. A pace with a catch-up bound makes up for late calls
// (see Pace); one that falls further behind says so on standard error.
class PacedWorker
{
public:
    PacedWorker() = default;
    PacedWorker(const PacedWorker &) = delete;
    PacedWorker &operator=(const PacedWorker &) = delete;
    ~PacedWorker() { stop(); }

    // Restarts when running. The first tick is due at firstDue, when started
    // unless told: a thread that begins late makes up its first ticks as it
    // would a late wake.
    void start(const Pace &pace, std::function<void()> tick,
               PaceSchedule::Clock::time_point firstDue = PaceSchedule::Clock::now());
    void start(std::chrono::microseconds interval, std::function<void()> tick)
    {
        start(Pace {interval, {}, {}}, std::move(tick));
    }
    // Returns once the thread has ended; never call it from tick.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

private:
    void run(const Pace &pace, const std::function<void()> &tick, PaceSchedule::Clock::time_point firstDue);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

} // namespace capture
