#pragma once

#include <QObject>

// Tells when the system asks the program to end (the desktop session ends,
// the user interrupts it), so that it can close its windows as if the user
// had, and shut down in order.
class TerminationWatcher : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // On the thread the watcher lives in.
    void terminationRequested(int signalNumber);
};
