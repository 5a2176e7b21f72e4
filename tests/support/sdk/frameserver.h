#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sdktest {

// A signalling server stand-in on 127.0.0.1, port 0, for one client at a
// time: it records the frames it receives, sends whatever bytes a test gives
// it (whole frames, split ones, any announced length), closes, stays silent,
// and answers heartbeats when asked to.
class FrameServer
{
public:
    struct Frame
    {
        uint8_t type;
        std::string body;
    };

    // receiveBuffer > 0 shrinks the socket's receive buffer, so a client's
    // big writes go out in parts.
    explicit FrameServer(int receiveBuffer = 0);
    ~FrameServer();
    FrameServer(const FrameServer &) = delete;
    FrameServer &operator=(const FrameServer &) = delete;

    int port() const { return m_port; }

    void sendFrame(uint8_t type, const std::string &body);
    // Bytes as they are, written after `delayMs`.
    void sendRaw(const std::string &bytes, int delayMs = 0);
    // Ends the client's connection; one the server has not taken yet is
    // ended as soon as it is taken.
    void closeConnection();
    // While false, nothing is read from the client.
    void setReading(bool reading);
    void setAnswerHeartbeats(bool answer);
    // Called on the server's thread for every frame received.
    void setOnFrame(std::function<void(const Frame &)> onFrame);

    std::vector<Frame> frames() const;
    std::vector<Frame> framesOf(uint8_t type) const;
    int connections() const;
    bool waitForFrames(uint8_t type, size_t count, int timeoutMs = 30000) const;
    bool waitForConnections(int count, int timeoutMs = 30000) const;
    // Whether a client is connected now.
    bool waitForDisconnect(int timeoutMs = 30000) const;

private:
    struct Outgoing
    {
        std::string bytes;
        int delayMs;
    };

    void loop();
    void wake();
    void dropClient();
    void readClient();
    bool writeClient();

    int m_listenFd = -1;
    int m_wakeFd = -1;
    int m_clientFd = -1;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    bool m_reading = true;
    bool m_answerHeartbeats = false;
    bool m_closeRequested = false;
    int m_connections = 0;
    std::deque<Outgoing> m_outgoing;
    std::string m_received;
    std::vector<Frame> m_frames;
    std::function<void(const Frame &)> m_onFrame;
};

// A loopback port nothing listens on (bound once, then released).
int closedLoopbackPort();

} // namespace sdktest
