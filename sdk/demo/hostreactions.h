#pragma once

#include <chrono>
#include <string>

// What the host does about the room's events; called on the host's loop.
class HostReactions
{
public:
    virtual ~HostReactions() = default;
    virtual void peerArrived(const std::string &sessionId) = 0;
    virtual void streamOffered(const std::string &streamId) = 0;
    virtual void streamResult(const std::string &id, bool ok, const std::string &message, int code) = 0;
    // A publication or play lost its media server, or came back to one.
    virtual void streamLost(const std::string &id) = 0;
    virtual void streamBack(const std::string &id) = 0;
    // The SDK gave up connecting, at `heardAt` (the steady clock): a login
    // under way then is never answered.
    virtual void sessionFailed(std::chrono::steady_clock::time_point heardAt) = 0;
};
