#pragma once

#include "framesession.h"
#include "signal/frameassembler.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

namespace sdkserver {

class LoopWaker;

// One TCP client of TcpFrameServer. `send` and `close` may come from any
// thread; everything else is for the server's loop thread, which alone
// touches the socket.
class TcpFrameSession : public FrameSession
{
public:
    // A client that stops reading must not grow the server without end:
    // past this much unsent output its session is closed.
    static constexpr size_t maxQueuedBytes = 8u << 20;

    using FrameHandler = std::function<void(uint8_t type, std::string_view body)>;
    using Clock = std::chrono::steady_clock;

    TcpFrameSession(int fd, std::string peer, LoopWaker &waker);
    ~TcpFrameSession() override;

    void send(uint8_t type, std::string_view body) override;
    void close() override;
    std::string peer() const override;
    void loggedIn() override { m_loggedIn = true; }

    int fd() const { return m_fd; }
    // When the client last sent a byte (or connected).
    Clock::time_point lastHeard() const { return m_lastHeard; }
    Clock::time_point opened() const { return m_opened; }
    bool isLoggedIn() const { return m_loggedIn; }
    bool wantsWrite() const;
    // Reads what the socket holds and hands each whole frame on. False when
    // the connection is over: the client left, or sent a length the SDK
    // would never send (logged).
    bool readAvailable(const FrameHandler &onFrame);
    // Writes what the socket takes now. False on a socket error or when the
    // session is to end (close() or overflow, logged).
    bool flush();
    // Ends the connection: what is still queued is written if the socket
    // takes it at once, later sends are dropped.
    void finish();

private:
    bool writeQueued();

    const int m_fd;
    const std::string m_peer;
    LoopWaker &m_waker;
    zorvi::FrameAssembler m_assembler;
    const Clock::time_point m_opened = Clock::now();
    Clock::time_point m_lastHeard = m_opened;
    std::atomic<bool> m_loggedIn {false};
    mutable std::mutex m_lock;
    std::string m_out;
    size_t m_outSent = 0;
    // Set under m_lock; read without it while frames are handed on.
    std::atomic<bool> m_closing {false};
    bool m_overflowed = false;
    bool m_finished = false;
};

} // namespace sdkserver
