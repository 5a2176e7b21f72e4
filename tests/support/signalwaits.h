#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class QSignalSpy;

// The arguments of a signal that must come exactly once: waits up to
// timeoutMs for it, then settleMs longer so that a second one would show.
// Empty when none came or more than one did.
QList<QVariant> takeOnlySignal(QSignalSpy &spy, int timeoutMs = 10000, int settleMs = 50);

// Runs the event loop until nothing is left for it: no posted event, timer or
// socket due. A drawing panel draws a large page over several turns, each a
// posted event. False when it did not come to rest in time.
bool settleEventLoop(int timeoutMs = 60 * 1000);

// Runs the event loop until the check finds nothing wrong (an empty reason)
// or the time is up; what it found wrong last, empty when it came right. For
// a check too costly for QTRY's second, reporting pass (a screen read anew).
QString waitUntilRight(const std::function<QString()> &whyWrong, int timeoutMs = 20000);
