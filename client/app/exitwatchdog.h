#pragma once

#include <QString>

#include <functional>
#include <memory>

// Ends the process when it has not ended by itself within a while after it
// began to end: whatever a library does on the way out (the web engine
// running on, a destructor that waits), a program whose last window the user
// closed does not keep running. Once armed it stays armed until the process
// is gone: its thread holds what it needs, so that nothing of the shutdown,
// static destructors included, can take it away.
class ExitWatchdog
{
public:
    // Ends the process, told why the end began; does not return.
    using Ending = std::function<void(const QString &reason)>;

    ExitWatchdog(int graceMs, Ending ending);

    // Starts the count the first time; later calls change nothing.
    void arm(const QString &reason);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
