#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace sdktest {

// For a state no event announces: asks again every 5 ms, with a limit
// generous enough for a busy machine.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace sdktest
