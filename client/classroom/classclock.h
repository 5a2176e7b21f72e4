#pragma once

#include <QObject>

class QThread;
class QTimer;

// The class clock: a precise timer alone on a thread of its own, so a busy
// GUI thread cannot make it drift; its ticks reach the owner's thread queued.
// It runs at most once: a stopped clock stays stopped.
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
    // Starts the thread and the timer; nothing when started before.
    void start();
    // The timer is stopped on its own thread, which then ends. No tick is
    // delivered after this call, not even one already queued.
    void stop();

signals:
    void sigTick();

private:
    void onTimerTick();

    const int m_intervalMs;
    QThread *m_thread = nullptr; // owned; ends after stop()
    QTimer *m_timer = nullptr; // lives on m_thread and is deleted there by stop()
    bool m_started = false;
    bool m_running = false;
};
