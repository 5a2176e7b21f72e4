#pragma once

#include "signal/frameassembler.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zorvi {
class KcpConnection;
}

namespace sdkservertest {

// A KCP conversation with a server on 127.0.0.1 that the test drives by
// hand, on its own thread: it writes any message, and moves only while the
// test pumps it.
class RawKcpClient
{
public:
    struct Frame
    {
        uint8_t type;
        std::string body;
    };

    explicit RawKcpClient(int port);
    ~RawKcpClient();

    // One KCP message of these bytes, whatever they are.
    bool writeMessage(const std::string &bytes);
    bool sendFrame(uint8_t type, const std::string &body);
    // One turn: what arrived goes into KCP and out as frames, KCP's clock
    // moves and what waits is sent.
    void pump();
    // A turn that takes the bytes that came out of KCP unread, as a TCP
    // reader that only counts them: their count.
    size_t skip();
    // Sleeps until a datagram waits (true) or the time is up.
    bool waitReadable(int timeoutMs);
    // Runs the conversation until `done` or the time is up.
    bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 20000);
    void pumpFor(int ms);
    const std::vector<Frame> &frames() const { return m_frames; }
    void clearFrames() { m_frames.clear(); }
    uint32_t conv() const;
    // The port of its socket on 127.0.0.1.
    int localPort() const;
    // KCP segments taken in order from the server so far.
    uint32_t segmentsReceived() const;

private:
    std::unique_ptr<zorvi::KcpConnection> m_connection;
    zorvi::FrameAssembler m_assembler;
    std::vector<Frame> m_frames;
};

} // namespace sdkservertest
