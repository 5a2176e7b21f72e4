#pragma once

#include "mediaserver.h"
#include "speedreplies.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvi {

// Receives the speed test's results, on the test's sender thread.
class CFullSpeedCallBack
{
public:
    virtual ~CFullSpeedCallBack() = default;
    virtual void OnOneServerFinished(SpeedTestServerResult result) = 0;
    virtual void OnAllServerFinished() = 0;
    // The servers that answered the probe, the smallest round trip first.
    virtual void OnFirstTest(std::list<MediaServer> servers) = 0;
};

// Measures over UDP how well each candidate media server is reached: a short
// probe ranks them by round trip, then each ranked server gets a paced burst
// from which loss, jitter, round trip and rates follow. The servers echo
// every datagram. One socket; a receiver thread that owns it and a sender
// thread that probes, ranks, sends and reports.
class CFullSpeed
{
public:
    // A bound, non-blocking UDP socket, or -1.
    using SocketOpener = std::function<int()>;

    CFullSpeed();
    // Stops.
    ~CFullSpeed();
    CFullSpeed(const CFullSpeed &) = delete;
    CFullSpeed &operator=(const CFullSpeed &) = delete;

    // Replaces the candidates; -1 (and nothing else stored) unless rate
    // (bytes per ms), duration (s), packet size and replies per packet are
    // all positive.
    int setup(std::list<MediaServer> servers, int rate, int duration, int packetSize, CFullSpeedCallBack *callback,
              int repliesPerPacket);
    // -1 when the values give no packets or a thread cannot start. A test
    // whose socket cannot be set up ends at once as one no server answered.
    int start();
    // Ends the test and waits for its threads, also for a wait for replies
    // under way; calls no callback itself.
    int stop();

    // Tests: another socket, and a shorter wait for replies (1500 ms).
    void setSocketOpener(SocketOpener opener) { m_openSocket = std::move(opener); }
    void setReplyWaitMs(int ms) { m_replyWaitMs = ms; }

private:
    enum class SocketState { Pending, Ready, Failed };

    void receive();
    void send();
    bool waitForSocket();
    void sendTo(const SpeedEndpoint &to, const std::vector<uint8_t> &bytes);
    std::list<MediaServer> rank();
    void burst(const SpeedEndpoint &target);

    std::list<MediaServer> m_ranked;
    std::vector<std::unique_ptr<MediaServer>> m_candidates;
    std::vector<SpeedEndpoint> m_targets;
    CFullSpeedCallBack *m_callback = nullptr;
    std::thread m_sender;
    std::thread m_receiver;
    std::atomic<bool> m_running {false};
    int m_socket = -1;
    int m_rate = 0;
    int m_duration = 0;
    int m_packetSize = 0;
    int m_repliesPerPacket = 1;
    SpeedPacing m_pacing;
    SpeedReplies m_replies;

    std::mutex m_socketLock;
    std::condition_variable m_socketChanged;
    SocketState m_socketState = SocketState::Pending;
    SocketOpener m_openSocket;
    int m_replyWaitMs = 1500;
};

// The product's socket: IPv4 UDP, non-blocking, 1 MiB buffers, any local
// address and port.
int openSpeedTestSocket();

} // namespace zorvi
