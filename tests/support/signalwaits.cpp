/*
 * Waits for tests that keep the Qt event loop running meanwhile and give up at a time limit.
 */
#include "signalwaits.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

QList<QVariant> takeOnlySignal(QSignalSpy &spy, int timeoutMs, int settleMs)
{
    // A signal recorded before this call counts too; wait() alone would look only for a new one.
    if (spy.isEmpty() && !spy.wait(timeoutMs))
        return {};
    QTest::qWait(settleMs);
    return spy.count() == 1 ? spy.takeFirst() : QList<QVariant>();
}

bool settleEventLoop(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (QAbstractEventDispatcher::instance()->hasPendingEvents()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
    }
    return true;
}

QString waitUntilRight(const std::function<QString()> &whyWrong, int timeoutMs)
{
    QString why;
    // Each round overwrites the reason, so the last one survives a timeout.
    QTest::qWaitFor([&] { return (why = whyWrong()).isEmpty(); }, timeoutMs);
    return why;
}
