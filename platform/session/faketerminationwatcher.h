#pragma once

#include "terminationwatcher.h"

// A watcher the test fires by hand.
class FakeTerminationWatcher : public TerminationWatcher
{
    Q_OBJECT
public:
    using TerminationWatcher::TerminationWatcher;
    void fire(int signalNumber) { emit terminationRequested(signalNumber); }
};
