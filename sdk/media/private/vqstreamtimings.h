#pragma once

namespace zorvi {

// The pauses of the publish and play threads, in ms; tests shorten them.
struct VqStreamTimings
{
    // Waits for the engine's user id, for a server list, for a new list
    // being fetched and for the network; each also ends on a stop.
    int userIdPollMs = 20;
    int serverPollMs = 100;
    int serverPolls = 30;
    int waitPollMs = 100;
    // After a server refused the first attempt, and after a failed
    // reconnection (to one server, or with no list at all).
    int failedServerPauseMs = 500;
    int reconnectPauseMs = 1000;
    int invalidProfilePauseMs = 100;
    // Between stopping one camera and starting the next.
    int cameraSwitchPauseMs = 500;
    // The play's watches: how long frames are counted.
    int playExistMs = 2000;
    int publishExistMs = 3000;
};

} // namespace zorvi
