/*
 * Installs a process-wide message handler that stores each text under a mutex and hands the
 * message on to the handler it replaced.
 */
#include "qtmessages.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex g_mutex;
QStringList g_messages;
QtMessageHandler g_previous = nullptr;
bool g_recording = false;

void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QtMessageHandler previous = nullptr;
    {
        const QMutexLocker lock(&g_mutex);
        if (g_recording)
            g_messages << message;
        previous = g_previous;
    }
    // Called after the lock is released, so a slow handler does not hold up other threads or
    // all().
    if (previous)
        previous(type, context, message);
}

} // namespace

QtMessages::QtMessages()
{
    const QMutexLocker lock(&g_mutex);
    Q_ASSERT(!g_recording);
    g_messages.clear();
    g_recording = true;
    // Swapped under the lock: a message from another thread waits in record() until g_previous is
    // set.
    g_previous = qInstallMessageHandler(record);
}

QtMessages::~QtMessages()
{
    qInstallMessageHandler(g_previous);
    const QMutexLocker lock(&g_mutex);
    g_recording = false;
    g_messages.clear();
}

QStringList QtMessages::all() const
{
    const QMutexLocker lock(&g_mutex);
    return g_messages;
}

QStringList QtMessages::containing(const QString &text) const
{
    return all().filter(text);
}
