/*
 * Counts time on a thread of its own and hands the ticks to the owner's thread as a signal. run()
 * adds the ticks fallen due to m_dueTicks and posts one event when that count leaves zero; event()
 * takes the whole count and emits sigTick() once for each. stop() clears the count and wakes the
 * thread, and the destructor joins it.
 */
#include "classclock.h"

#include "log/tavrolog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <system_error>
#include <utility>

namespace {

const QEvent::Type kTicksDueEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

ClassClock::ClassClock(int intervalMs, QObject *parent)
    : QObject(parent)
    , m_interval(qMax(1, intervalMs))
{ }

ClassClock::~ClassClock()
{
    stop();
    if (m_thread.joinable())
        m_thread.join();
}

bool ClassClock::isThreadRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_threadRunning;
}

void ClassClock::start()
{
    if (m_started)
        return;
    m_started = true;
    // Set before the thread exists, so it needs no lock and cannot overwrite the false that run()
    // leaves at its end.
    m_threadRunning = true;
    try {
        m_thread = std::thread(&ClassClock::run, this, Clock::now());
    } catch (const std::system_error &error) {
        m_threadRunning = false;
        TLOG_ERROR(
            QStringLiteral("the class clock cannot start its thread: %1").arg(QString::fromLocal8Bit(error.what())));
        return;
    }
    m_running = true;
}

void ClassClock::stop()
{
    if (!m_running)
        return;
    m_running = false;
    {
        // With the count at zero, an event already posted finds nothing to deliver.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopAsked = true;
        m_dueTicks = 0;
    }
    m_wake.notify_one();
}

void ClassClock::run(Clock::time_point startedAt)
{
    Clock::time_point due = startedAt + m_interval;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_wake.wait_until(lock, due, [this] { return m_stopAsked; })) {
        // Woken late, the thread owes every tick it slept through: the class's
        // seconds keep counting true.
        const int ticks = 1 + int((Clock::now() - due) / m_interval);
        // With an interval of 1000 ms, a tick due at 5000 and a wake-up at 7300, ticks is 1 + 2300
        // / 1000 = 3 and the next is due at 8000.
        due += ticks * m_interval;
        const bool announce = m_dueTicks == 0;
        m_dueTicks += ticks;
        if (announce) {
            lock.unlock();
            // The owner's thread outlives the clock, and the destructor waits
            // for this thread before the object goes.
            QCoreApplication::postEvent(this, new QEvent(kTicksDueEvent));
            lock.lock();
        }
    }
    m_threadRunning = false;
}

int ClassClock::takeDueTicks()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_dueTicks, 0);
}

bool ClassClock::event(QEvent *event)
{
    if (event->type() != kTicksDueEvent)
        return QObject::event(event);
    // A receiver may stop the clock, or delete it, within a tick.
    const QPointer<ClassClock> alive(this);
    for (int ticks = takeDueTicks(); ticks > 0 && alive && m_running; --ticks)
        emit sigTick();
    return true;
}
