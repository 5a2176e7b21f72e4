#include "exitwatchdog.h"

#include <atomic>
#include <chrono>
#include <thread>

struct ExitWatchdog::State
{
    State(int graceMs, Ending ending)
        : graceMs(graceMs)
        , ending(std::move(ending))
    { }

    const int graceMs;
    const Ending ending;
    std::atomic<bool> armed {false};
};

ExitWatchdog::ExitWatchdog(int graceMs, Ending ending)
    : m_state(std::make_shared<State>(graceMs, std::move(ending)))
{ }

void ExitWatchdog::arm(const QString &reason)
{
    if (m_state->armed.exchange(true))
        return;
    // Never joined: a normal end of the process takes the thread with it.
    std::thread([state = m_state, reason] {
        std::this_thread::sleep_for(std::chrono::milliseconds(state->graceMs));
        state->ending(reason);
    }).detach();
}
