#pragma once

#include "framesession.h"
#include "signal/frameassembler.h"
#include "udpaddress.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zorvi {
struct KcpControl;
}

namespace sdkserver {

class DatagramOutbox;
class LoopWaker;

// One client's KCP conversation with KcpFrameServer, set up as the SDK's
// UDP client sets up its side. `send` and `close` may come from any thread;
// everything else is for the server's loop thread, which alone touches KCP.
class KcpFrameSession : public FrameSession
{
public:
    // Unsent frames plus unacknowledged segments past this many bytes close
    // the session: a client that went away must not grow the server.
    static constexpr size_t maxQueuedBytes = 8u << 20;

    using Clock = std::chrono::steady_clock;
    // The body is valid during the call only.
    using FrameHandler = std::function<void(uint8_t type, std::string_view body)>;
    enum class State {
        Open,
        // close() was called: what was queued still goes out, nothing more
        // is read.
        Draining,
        // Over: nothing goes out or comes in.
        Ended,
    };

    // Null when KCP cannot be set up.
    static std::shared_ptr<KcpFrameSession> create(uint32_t conv, const UdpAddress &client, DatagramOutbox &outbox,
                                                   LoopWaker &waker);
    ~KcpFrameSession() override;

    void send(uint8_t type, std::string_view body) override;
    void close() override;
    std::string peer() const override;
    void loggedIn() override { m_loggedIn = true; }

    // One datagram of this conversation; false when KCP refuses it.
    bool input(const char *datagram, size_t size, Clock::time_point now);
    // Whether a whole message came that readFrames would read.
    bool messageWaits() const;
    // Hands each whole received frame on. False when the stream can no
    // longer be followed (logged): a message or frame length the SDK would
    // never send.
    bool readFrames(const FrameHandler &onFrame);
    // Moves queued frames into KCP and runs its clock; returns the state
    // after, Ended when a drain is done or the queue overflowed (logged).
    State pump(uint32_t nowMs);
    Clock::time_point lastHeard() const { return m_lastHeard; }
    Clock::time_point opened() const { return m_opened; }
    bool isLoggedIn() const { return m_loggedIn; }
    // The outbox refused to send to the client's address: its socket is no
    // longer a served program's, and nothing more of the session may go
    // there.
    bool addressLost() const { return m_addressLost; }
    void end();
    // True the first time: the sink hears of a session's close once, when
    // it begins to drain or when it ends, whichever comes first.
    bool closeToldOnce() { return !std::exchange(m_closeTold, true); }

private:
    KcpFrameSession(const UdpAddress &client, DatagramOutbox &outbox, LoopWaker &waker);
    static int output(const char *packet, int length, zorvi::KcpControl *kcp, void *user);
    // Hands frames (whole, back to back) to KCP.
    void sendFrames(const std::string &frames);

    const UdpAddress m_client;
    const std::string m_peer;
    DatagramOutbox &m_outbox;
    LoopWaker &m_waker;
    std::unique_ptr<zorvi::KcpControl> m_kcp;
    zorvi::FrameAssembler m_assembler;
    // The message being read, its storage reused from one to the next.
    std::vector<char> m_message;
    const Clock::time_point m_opened;
    Clock::time_point m_lastHeard;
    Clock::time_point m_drainDeadline;
    bool m_closeTold = false;
    bool m_addressLost = false;

    mutable std::mutex m_lock;
    // Whole frames for the client, back to back.
    std::string m_pending;
    // What the last turn took from m_pending (the loop thread's).
    std::string m_sending;
    std::atomic<size_t> m_unackedBytes {0};
    std::atomic<bool> m_closing {false};
    std::atomic<bool> m_loggedIn {false};
    State m_state = State::Open;
    bool m_overflowed = false;
};

} // namespace sdkserver
