#include "signalwaits.h"

#include <QSignalSpy>
#include <QTest>

QList<QVariant> takeOnlySignal(QSignalSpy &spy, int timeoutMs, int settleMs)
{
    if (spy.isEmpty() && !spy.wait(timeoutMs))
        return {};
    QTest::qWait(settleMs);
    return spy.count() == 1 ? spy.takeFirst() : QList<QVariant>();
}
