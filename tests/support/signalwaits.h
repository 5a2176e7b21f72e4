#pragma once

#include <QList>
#include <QVariant>

class QSignalSpy;

// The arguments of a signal that must come exactly once: waits up to
// timeoutMs for it, then settleMs longer so that a second one would show.
// Empty when none came or more than one did.
QList<QVariant> takeOnlySignal(QSignalSpy &spy, int timeoutMs = 10000, int settleMs = 50);
