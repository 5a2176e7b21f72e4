#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sockaddr_storage;

namespace zorvi {
class FrameAssembler;
struct KcpControl;
} // namespace zorvi

namespace sdktest {

// A signalling server stand-in for the UDP session on 127.0.0.1, port 0: it
// speaks frames over KCP with one client at a time (the conversation of the
// latest client that sent a datagram), records every frame it receives,
// answers the login frame 'Q' with the session acknowledgement 'R', echoes
// frames back when asked to, and sends frames or raw messages on request.
class UdpSignalPeer
{
public:
    struct Frame
    {
        uint8_t type;
        std::string body;
    };

    UdpSignalPeer();
    ~UdpSignalPeer();
    UdpSignalPeer(const UdpSignalPeer &) = delete;
    UdpSignalPeer &operator=(const UdpSignalPeer &) = delete;

    int port() const { return m_port; }

    // The body of 'R'; a session id and token by default.
    void setLoginAck(const std::string &body);
    // Every received frame but 'Q' and heartbeats goes back as it came.
    void setEcho(bool echo);
    void sendFrame(uint8_t type, const std::string &body);
    // One KCP message of these bytes, whatever they are.
    void sendRaw(const std::string &bytes);

    std::vector<Frame> frames() const;
    std::vector<Frame> framesOf(uint8_t type) const;
    bool waitForFrames(uint8_t type, size_t count, int timeoutMs = 30000) const;
    // Conversations begun so far (one per connection of the client).
    int conversations() const;
    bool waitForConversations(int count, int timeoutMs = 30000) const;

private:
    void run();
    void takeDatagram(const char *data, size_t size, const sockaddr_storage &from, unsigned fromLength);
    void handleFrame(const char *frame, int length);
    void sendMessage(const std::string &bytes);
    static int output(const char *buffer, int length, zorvi::KcpControl *kcp, void *user);

    int m_fd = -1;
    int m_wakeFd = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping {false};
    // The peer's thread only.
    std::unique_ptr<zorvi::KcpControl> m_kcp;
    std::vector<char> m_clientAddress;
    std::unique_ptr<zorvi::FrameAssembler> m_assembler;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::string m_loginAck = R"({"session_id":"s1","session_token":"t1"})";
    bool m_echo = false;
    std::deque<std::string> m_outgoing;
    std::vector<Frame> m_frames;
    int m_conversations = 0;
};

// Stands between a client and a UDP server on 127.0.0.1: datagrams of either
// way are lost with the given chance and held for the given delay. One
// client at a time (the latest that sent).
class UdpRelay
{
public:
    explicit UdpRelay(int targetPort);
    ~UdpRelay();
    UdpRelay(const UdpRelay &) = delete;
    UdpRelay &operator=(const UdpRelay &) = delete;

    int port() const { return m_port; }
    // Chance in percent, per datagram and direction; the same seed gives the same losses.
    void setLoss(int percent, uint32_t seed = 1);
    void setDelay(int milliseconds);
    uint64_t dropped() const { return m_dropped; }

private:
    struct Held;
    void run();

    int m_clientFd = -1; // where the client sends
    int m_serverFd = -1; // connected to the target
    int m_wakeFd = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stopping {false};
    std::atomic<int> m_lossPercent {0};
    std::atomic<uint32_t> m_seed {1};
    std::atomic<bool> m_reseed {false};
    std::atomic<int> m_delayMs {0};
    std::atomic<uint64_t> m_dropped {0};
};

} // namespace sdktest
