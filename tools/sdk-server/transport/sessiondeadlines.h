#pragma once

#include "framesession.h"

#include <chrono>
#include <string>

namespace sdkserver {

// When a signalling session's time is up: once silent for the idle timeout,
// and, until its client logged in, once the login timeout passed since it
// opened (a connection that only holds a place is not kept).
struct SessionDeadlines
{
    using Clock = std::chrono::steady_clock;

    std::chrono::milliseconds idle {silentClientTimeoutMs};
    std::chrono::milliseconds login {loginTimeoutMs};

    // Why the time is up at `now`, or empty.
    std::string expiry(Clock::time_point lastHeard, Clock::time_point opened, bool loggedIn,
                       Clock::time_point now) const;
    // When it will be up unless the client is heard from or logs in first.
    Clock::time_point due(Clock::time_point lastHeard, Clock::time_point opened, bool loggedIn) const;
};

} // namespace sdkserver
