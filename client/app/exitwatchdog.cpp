#include "exitwatchdog.h"

#include <chrono>
#include <thread>

ExitWatchdog::ExitWatchdog(int graceMs)
    : m_graceMs(graceMs)
{ }

bool ExitWatchdog::arm(std::function<void()> ending)
{
    if (m_armed.exchange(true))
        return false;
    // Never joined: a normal end of the process takes the thread with it.
    std::thread([graceMs = m_graceMs, ending = std::move(ending)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(graceMs));
        ending();
    }).detach();
    return true;
}
