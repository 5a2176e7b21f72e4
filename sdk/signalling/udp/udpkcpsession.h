#pragma once

#include "services/signaltransport.h"
#include "signal/frameassembler.h"
#include "signal/framequeue.h"
#include "signal/serveraddress.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvi {

class KcpConnection;
class RtcSignalObserve;

// The signalling channel over UDP: one thread keeps one KCP connection to one
// server at a time, taking the servers in turn, pumps it every millisecond,
// writes the queued frames one per pump step, sends a heartbeat when idle, cuts received messages back
// into frames and reports statuses, frames and send results to the observer,
// all on its own thread.
class UdpKcpSession : public SignalTransport
{
public:
    UdpKcpSession(RtcSignalObserve *observer, const std::list<ServerAddress> &servers);
    // Stops the thread first.
    ~UdpKcpSession() override;

    int start() override;
    int stop() override;
    // -1 for a frame over 100000 bytes (nothing queued), else 0.
    int send(const char *data, int length, int code, int flag) override;
    // Queued frames, the age in whole seconds of the oldest, and whether a
    // connection is up.
    int queueState(int *size, int *delaySeconds, bool *connected);
    // KCP segments not yet sent or acknowledged; 0 without a connection.
    int waitSend();
    void reconnect() override;
    void setNetworkConnected(bool connected) override;

    int getSendState(int *queued, int *delaySec, bool *connected) override
    {
        return queueState(queued, delaySec, connected);
    }
    int waitingCount() override { return waitSend(); }

    static constexpr int pumpIntervalMs = 1;

private:
    void run();
    int connect();
    void heartbeat();
    int pump();
    int receiveStep();
    int writeStep();
    void pause(int ms);

    std::atomic<bool> m_running {false};
    std::thread m_thread;
    std::unique_ptr<KcpConnection> m_connection;
    std::string m_serverIp;
    int m_serverPort = 0;
    std::atomic<bool> m_connected {false};
    std::chrono::steady_clock::time_point m_lastHeartbeat;
    int m_currentCode = 0;
    std::vector<char> m_sendBuffer;
    int m_sendLength = 0;
    int m_sendOffset = 0;
    FrameAssembler m_assembler;
    RtcSignalObserve *m_observer;
    FrameQueue m_sendQueue;
    std::list<ServerAddress> m_servers;
    int m_retriesLeft;
    // The connection's waiting segments as of the last pump step: other
    // threads never touch the connection.
    std::atomic<int> m_waitingSegments {0};
    std::atomic<bool> m_reconnectRequested {false};
    std::atomic<bool> m_networkConnected {true};
};

} // namespace zorvi
