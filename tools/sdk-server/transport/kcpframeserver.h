#pragma once

#include "datagramloss.h"
#include "datagramoutbox.h"
#include "framesession.h"
#include "loopsocket.h"
#include "pacedlog.h"
#include "sessiondeadlines.h"
#include "udp/datagrambatch.h"
#include "udpaddress.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace sdkserver {

class FrameSink;
class KcpFrameSession;
class PeerGate;

// Signalling clients over KCP on one UDP port of 127.0.0.1, as the SDK's UDP
// client speaks it (no forward error correction: the client dials without
// it). Each client address and conversation id is a session of its own. The
// SDK's client says no goodbye: a session ends when the sink closes it, when
// its stream breaks, or after a silence longer than the idle timeout (the
// client sends a heartbeat every few seconds). A conversation once ended
// stays ignored while its client keeps sending, so the client sees the
// server gone and dials anew. One thread runs every session's KCP clock.
//
// A datagram that would open a session is first shown to the gate, which
// refuses a client of another user. A client's socket may close without a
// goodbye and another user's program bind its port, so an open session's
// address is shown to the gate again before a frame from it is handed on,
// before anything goes to it (once a turn each; a few sessions' addresses
// are asked about together), and once a second while it is quiet: a session
// whose address the gate no longer serves ends, logged, and is forgotten at
// once, so its address is the gate's to judge again.
// Any datagram KCP takes opens a session,
// so a session is only kept long once its client logged in: until then it
// has the login timeout, and when
// maxWaitingForLogin wait already, the one waiting longest makes room. One
// address (one client socket) holds at most maxSessionsPerAddress.
class KcpFrameServer
{
public:
    static constexpr int defaultIdleTimeoutMs = silentClientTimeoutMs;
    // More sessions than this at once are refused (logged).
    static constexpr size_t maxSessions = 4096;
    // The SDK dials each conversation from a socket of its own.
    static constexpr size_t maxSessionsPerAddress = 4;
    static constexpr size_t maxWaitingForLogin = 256;
    // How often a quiet session's address is shown to the gate again.
    static constexpr std::chrono::milliseconds ownerCheckInterval {1000};
    // Up to this many sessions open, a turn's first question to the gate
    // asks about every session's address.
    static constexpr size_t askedTogether = 8;

    // `gate` outlives the server.
    KcpFrameServer(FrameSink &sink, PeerGate &gate);
    ~KcpFrameServer();
    KcpFrameServer(const KcpFrameServer &) = delete;
    KcpFrameServer &operator=(const KcpFrameServer &) = delete;

    // Binds 127.0.0.1:`port` (0: the system chooses); false, logged, when it
    // cannot or when already started.
    bool start(int port = 0);
    int port() const { return m_loop.port(); }
    // Ends every session (the sink hears each close) and stops listening.
    // Not from the sink's own calls.
    void stop();
    // Loses this share of the datagrams, coming in and going out each.
    void setLoss(int percent, uint32_t seed);
    // Before start().
    void setIdleTimeoutMs(int timeoutMs) { m_deadlines.idle = std::chrono::milliseconds(timeoutMs); }
    void setLoginTimeoutMs(int timeoutMs) { m_deadlines.login = std::chrono::milliseconds(timeoutMs); }

private:
    struct Key
    {
        UdpAddress address;
        uint32_t conv;
        bool operator<(const Key &other) const;
    };
    using Clock = std::chrono::steady_clock;

    void loop();
    void receiveAll(Clock::time_point now);
    using Sessions = std::map<Key, std::shared_ptr<KcpFrameSession>>;

    void take(const char *datagram, size_t size, const UdpAddress &from, Clock::time_point now);
    // Whether a new session from `from` may open now, making room when
    // too many wait for their login.
    bool admit(const UdpAddress &from, Clock::time_point now);
    void refuse(const UdpAddress &from, const std::string &why, Clock::time_point now);
    void serveSessions(Clock::time_point now);
    // Ends the sessions whose address the gate no longer serves.
    void checkOwners(Clock::time_point now);
    // Every open session's address, each once.
    std::vector<UdpAddress> sessionAddresses() const;
    // A session of a client that logged in is remembered as ended, unless
    // its address was lost: then it is forgotten at once.
    void end(Sessions::iterator it, Clock::time_point now, bool addressLost = false);
    // Ends a session whose address is no longer served, logged.
    void endLost(Sessions::iterator it, Clock::time_point now);

    FrameSink &m_sink;
    PeerGate &m_gate;
    LoopSocket m_loop;
    DatagramLoss m_loss;
    // The loop thread's alone, while it runs.
    std::unique_ptr<DatagramOutbox> m_outbox;
    zorvi::DatagramReceiveBatch m_received; // the loop thread's
    SessionDeadlines m_deadlines;
    // The loop thread's alone.
    Sessions m_sessions;
    std::map<UdpAddress, size_t> m_sessionsPerAddress;
    size_t m_waitingForLogin = 0; // as of the last turn
    Clock::time_point m_nextOwnerCheck;
    // Ended conversations of logged-in clients, by when their client was
    // last heard.
    std::map<Key, Clock::time_point> m_ended;
    PacedLog m_refusals;
};

} // namespace sdkserver
