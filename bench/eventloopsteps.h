#pragma once

// Runs the event loop a turn at a time until nothing is left for it, and
// keeps the longest turn: how long input would have waited at worst. A panel
// that draws a full page over several turns is drawn once this returns.

#include "threadcputime.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <functional>

struct EventLoopSteps
{
    // One turn of the event loop, or any other work the GUI thread does at once.
    void run(const std::function<void()> &work)
    {
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = threadCpuSeconds();
        work();
        longestCpuMs = std::max(longestCpuMs, (threadCpuSeconds() - cpuStart) * 1000);
        longestWallMs = std::max(longestWallMs, double(wall.nsecsElapsed()) / 1e6);
    }
    // Also while `busy` answers true, for work that waits on another thread.
    void settle(const std::function<bool()> &busy = {})
    {
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        while ((busy && busy()) || dispatcher->hasPendingEvents())
            run([] { QApplication::processEvents(); });
    }

    double longestCpuMs = 0;
    double longestWallMs = 0;
};
