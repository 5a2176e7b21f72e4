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

class RtcSignalObserve;

// The TCP signalling client: one thread connects to the servers in turn,
// writes the queued frames, reassembles received ones, sends a heartbeat on an
// idle link and reports every change to the observer.
class RtcSignal : public SignalTransport
{
public:
    RtcSignal(RtcSignalObserve *observer, const std::list<ServerAddress> &servers);
    // Stops the thread first.
    ~RtcSignal() override;

    int StartRtcSingnal();
    // Queues a whole frame; -1 when it exceeds 100000 bytes.
    int sendMsg(const char *data, int length, int msgId);

    int start() override { return StartRtcSingnal(); }
    int stop() override;
    int send(const char *frame, int length, int msgId, int) override { return sendMsg(frame, length, msgId); }
    int getSendState(int *queued, int *delaySec, bool *connected) override;
    int waitingCount() override { return 0; }
    void reconnect() override;
    void setNetworkConnected(bool connected) override;

private:
    void threadLoop();
    int connectServer();
    int pollOnce();
    bool writeNow(const char *data, int length, int msgId);
    // -1 the connection failed, 1 the socket is full, 0 all is written.
    int writeQueued();
    void packQueued();
    void appendToBuffer(const FrameQueue::Entry &entry);
    void resetPacked();
    void restartBuffer();
    void reportWritten();
    void resetSending();
    int recvData();
    int sendData();
    void reportSent(size_t packed, int result);
    void sendHeartbeat();
    void closeSocket();
    void sleepUnlessStopped(int ms);
    void wake();
    bool readyToWait();

    std::atomic<bool> m_running {false};
    std::thread m_thread;
    int m_socket = -1;
    int m_wakeFd = -1; // an eventfd: a queued frame ends the wait at once
    // While the thread waits with nothing to write a queued frame costs the
    // caller a wake-up; on an idle link the caller writes it itself.
    enum class Wait { Busy, Waiting, IdleLink };
    std::atomic<Wait> m_wait {Wait::Busy};
    // The last take from the queue found several frames: callers queue
    // faster than frames go, and one writing itself would only slow them.
    bool m_tookSeveral = false;
    std::string m_host;
    int m_port = 0;
    std::atomic<bool> m_connected {false};
    std::chrono::steady_clock::time_point m_lastHeartbeatCheck;
    // Whole frames packed one after another into the send buffer, so that
    // small frames leave several to a system call: the frames, and where
    // each ends in the buffer.
    // The send buffer and all below up to m_sendOffset are guarded by
    // m_writeLock: a caller may write on an idle link (writeNow).
    std::mutex m_writeLock;
    std::vector<FrameQueue::Entry> m_packed;
    std::vector<int> m_packedEnds;
    size_t m_reported = 0; // packed frames whose last byte went and were reported
    int m_reportedOffset = 0; // m_sendOffset when last reported
    bool m_writeFailed = false; // a caller's write met an error: the connection ends
    std::vector<char> m_sendBuffer;
    std::vector<char> m_receiveBuffer;
    int m_sendLength = 0;
    int m_sendOffset = 0;
    FrameAssembler m_assembler;
    RtcSignalObserve *m_observer;
    FrameQueue m_queue;
    std::list<ServerAddress> m_servers;
    std::atomic<bool> m_reconnectRequested {false};
    std::atomic<bool> m_networkConnected {true};
};

} // namespace zorvi
