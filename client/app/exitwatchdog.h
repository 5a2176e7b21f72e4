#pragma once

#include <atomic>
#include <functional>

// Ends the process when it has not ended by itself within a while after it
// began to end: whatever a library does on the way out (the web engine
// running on, a destructor that waits), a program whose last window the user
// closed does not keep running. Once armed it stays armed until the process
// is gone: its thread holds all it needs, so that nothing of the shutdown,
// static destructors included, can take it away.
class ExitWatchdog
{
public:
    explicit ExitWatchdog(int graceMs);

    // Starts the count the first time (true): once the grace is up, ending
    // runs on the watchdog's own thread and ends the process. Later calls
    // change nothing.
    bool arm(std::function<void()> ending);

private:
    const int m_graceMs;
    std::atomic<bool> m_armed {false};
};
