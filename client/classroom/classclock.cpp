#include "classclock.h"

#include <QThread>
#include <QTimer>

ClassClock::ClassClock(int intervalMs, QObject *parent)
    : QObject(parent)
    , m_intervalMs(qMax(1, intervalMs))
{ }

ClassClock::~ClassClock()
{
    stop();
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

bool ClassClock::isThreadRunning() const
{
    return m_thread && m_thread->isRunning();
}

void ClassClock::start()
{
    if (m_started)
        return;
    m_started = true;
    m_running = true;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("ClassClock"));
    m_timer = new QTimer;
    m_timer->setInterval(m_intervalMs);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_timer, qOverload<>(&QTimer::start));
    // The thread's last act is to delete the timer it hosts.
    connect(m_thread, &QThread::finished, m_timer, &QObject::deleteLater);
    connect(m_timer, &QTimer::timeout, this, &ClassClock::onTimerTick, Qt::QueuedConnection);
    m_thread->start(QThread::InheritPriority);
}

void ClassClock::stop()
{
    if (!m_running)
        return;
    m_running = false;
    QTimer *timer = m_timer;
    QThread *thread = m_thread;
    // A timer only stops on its own thread; stopping it from here would be
    // refused and it would go on ticking.
    QMetaObject::invokeMethod(
        timer,
        [timer, thread] {
            timer->stop();
            thread->quit();
        },
        Qt::QueuedConnection);
}

void ClassClock::onTimerTick()
{
    if (m_running)
        emit sigTick();
}
