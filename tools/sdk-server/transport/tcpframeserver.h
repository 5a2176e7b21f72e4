#pragma once

#include "loopsocket.h"

#include <memory>
#include <vector>

namespace sdkserver {

class FrameSink;
class TcpFrameSession;

// Signalling clients over TCP on 127.0.0.1: one thread polls the listening
// socket and every session, tells the sink of each new client, reads their
// frames (lengths checked as the SDK checks them) into the sink and writes
// what was sent to them as the sockets take it.
class TcpFrameServer
{
public:
    explicit TcpFrameServer(FrameSink &sink);
    ~TcpFrameServer();
    TcpFrameServer(const TcpFrameServer &) = delete;
    TcpFrameServer &operator=(const TcpFrameServer &) = delete;

    // Listens on 127.0.0.1:`port` (0: the system chooses); false, logged,
    // when it cannot or when already started.
    bool start(int port = 0);
    int port() const { return m_loop.port(); }
    // Ends every session (the sink hears each close) and stops listening.
    // Not from the sink's own calls.
    void stop();

private:
    void loop();
    void acceptClients();
    void finish(const std::shared_ptr<TcpFrameSession> &session);

    FrameSink &m_sink;
    LoopSocket m_loop;
    // The loop thread's alone.
    std::vector<std::shared_ptr<TcpFrameSession>> m_sessions;
};

} // namespace sdkserver
