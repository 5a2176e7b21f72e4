/*
 * Works out when a session times out and why: due() gives the moment, and expiry() reports a
 * reason only once it has passed.
 */
#include "sessiondeadlines.h"

#include <algorithm>

namespace sdkserver {

std::string SessionDeadlines::expiry(Clock::time_point lastHeard, Clock::time_point opened, bool loggedIn,
                                     Clock::time_point now) const
{
    // Strictly greater: with idle at 1000 ms, a session last heard at 0 is still kept at 1000 and
    // expires just after.
    if (now - lastHeard > idle)
        return "silent for " + std::to_string(idle.count()) + " ms";
    if (!loggedIn && now - opened > login)
        return "no login within " + std::to_string(login.count()) + " ms";
    return std::string();
}

SessionDeadlines::Clock::time_point SessionDeadlines::due(Clock::time_point lastHeard, Clock::time_point opened,
                                                          bool loggedIn) const
{
    const Clock::time_point silent = lastHeard + idle;
    return loggedIn ? silent : std::min(silent, opened + login);
}

} // namespace sdkserver
