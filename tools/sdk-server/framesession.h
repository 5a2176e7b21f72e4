#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace sdkserver {

// The SDK sends a heartbeat on an idle link every four seconds; a client
// silent for three of those is gone (frozen, killed, or cut off).
inline constexpr int heartbeatPeriodMs = 4000;
inline constexpr int silentClientTimeoutMs = 3 * heartbeatPeriodMs;
// The SDK logs in as soon as it is connected (over TCP: subscribes by HTTP
// once greeted); a client not logged in by then only holds a place.
inline constexpr int loginTimeoutMs = 10000;

// One signalling client's connection, whatever carries its frames (TCP, or
// KCP over UDP). The transport that made it owns it; the hub holds it only
// while it is open.
class FrameSession
{
public:
    virtual ~FrameSession() = default;

    // Queues one frame (type byte, little-endian int32 length, body) for the
    // client; any thread. A frame on a closed session is dropped.
    virtual void send(uint8_t type, std::string_view body) = 0;
    // Ends the connection; any thread. The sink hears `onClosed` once.
    virtual void close() = 0;
    // "tcp 127.0.0.1:40312", for log lines.
    virtual std::string peer() const = 0;
    // The client has logged in; any thread. A transport that gives clients
    // not yet logged in only a short while and a small share keeps this one.
    virtual void loggedIn() { }
};

// Where the transports hand what their clients send. Calls come from the
// transports' own threads; a transport delivers the frames of one session in
// order and `onClosed` after its last frame.
class FrameSink
{
public:
    virtual ~FrameSink() = default;

    // A stream client has connected. Over TCP the server speaks first (the
    // session acknowledgement), so the TCP transport calls this before the
    // session's first frame; a KCP client opens with its login frame instead,
    // and its transport need not call it.
    virtual void onOpened(const std::shared_ptr<FrameSession> &) { }

    // A whole frame whose length the transport has checked; its kind and
    // body are the sink's to check. The body lies where the transport read
    // it, valid during the call only: a relayed frame is copied once, into
    // the session it goes to.
    virtual void onFrame(const std::shared_ptr<FrameSession> &session, uint8_t type, std::string_view body) = 0;
    virtual void onClosed(const std::shared_ptr<FrameSession> &session) = 0;
};

} // namespace sdkserver
