#pragma once

#include <QList>
#include <QVariant>

class QSignalSpy;

// The arguments of a signal that must come exactly once: waits up to
// timeoutMs for it, then settleMs longer so that a second one would show.
// Empty when none came or more than one did.
QList<QVariant> takeOnlySignal(QSignalSpy &spy, int timeoutMs = 10000, int settleMs = 50);

// Runs the event loop until nothing is left for it: no posted event, timer or
// socket due. A drawing panel draws a large page over several turns, each a
// posted event. False when it did not come to rest in time.
bool settleEventLoop(int timeoutMs = 60 * 1000);
