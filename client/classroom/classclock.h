#pragma once

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// The class clock: a precise timer alone on a thread of its own, so a busy
// GUI thread cannot make it drift; its ticks reach the owner's thread queued.
// It runs at most once: a stopped clock stays stopped.
//
// The clock's thread runs no event loop and nothing is ever posted to it: it
// sleeps until its next tick on a condition variable and posts to the owner.
// A thread with an event loop that ends when told by a posted event can free
// its event dispatcher while the poster is still waking it (Qt 5 loads the
// dispatcher after letting go of the queue's lock).
class ClassClock : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTickIntervalMs = 1000;

    explicit ClassClock(int intervalMs = kTickIntervalMs, QObject *parent = nullptr);
    // Stops the clock and waits for its thread to end.
    ~ClassClock() override;

    bool isRunning() const { return m_running; }
    // The clock's thread still runs (it ends shortly after stop()).
    bool isThreadRunning() const;
    // Starts the thread; ticks fall due at the start plus whole intervals, so
    // lateness never adds up. Nothing when started before.
    void start();
    // On the owner's thread. No tick is delivered after this call, not even
    // one already queued; the clock's thread ends without being waited for.
    void stop();

signals:
    void sigTick();

protected:
    bool event(QEvent *event) override;

private:
    using Clock = std::chrono::steady_clock;

    void run(Clock::time_point startedAt);
    int takeDueTicks();

    const std::chrono::milliseconds m_interval;
    bool m_started = false; // owner's thread only
    bool m_running = false; // owner's thread only
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // stop() wakes the thread through it
    bool m_stopAsked = false; // under m_mutex
    bool m_threadRunning = false; // under m_mutex
    // Ticks fallen due and not yet delivered: one posted event carries them
    // all, so a stalled owner finds a count, not a growing queue.
    int m_dueTicks = 0; // under m_mutex
};
