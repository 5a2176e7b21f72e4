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
    // The timer goes on its own thread (a timer only stops there), and its
    // going ends the thread.
    connect(m_timer, &QObject::destroyed, m_thread, &QThread::quit, Qt::DirectConnection);
    connect(m_timer, &QTimer::timeout, this, &ClassClock::onTimerTick, Qt::QueuedConnection);
    m_thread->start(QThread::InheritPriority);
}

void ClassClock::stop()
{
    if (!m_running)
        return;
    m_running = false;
    m_timer->deleteLater();
    m_timer = nullptr;
}

void ClassClock::onTimerTick()
{
    if (m_running)
        emit sigTick();
}
