#pragma once

#include "signal/rtcsignalobserve.h"
#include "signal/serveraddress.h"
#include "signal/signalframe.h"

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace zorvi {

class DiagnosticsLog;
class MachineInfo;
class SignalTransport;
class ThreadPool;
class Timer;
class TransportFactory;
struct ManagerRegistry;

// Owns the signalling connection: at most one TCP client and one UDP session,
// made from the server lists the connection manager hands over. Every received
// frame and status change is handled on one worker, in arrival order, and
// dispatched to the inbound interface of the manager it concerns. It also
// follows the package numbering, watches that the server keeps answering and
// reports a growing send queue.
class SignalManager
{
public:
    SignalManager(ManagerRegistry &registry, DiagnosticsLog &diagnostics, MachineInfo &machine,
                  TransportFactory &transports);
    ~SignalManager();
    SignalManager(const SignalManager &) = delete;
    SignalManager &operator=(const SignalManager &) = delete;

    // The product's one instance.
    static SignalManager &getInstance();

    int SetServerList(const std::list<ServerAddress> &servers);
    int setUdpServerList(const std::list<ServerAddress> &servers);
    int startService();
    int startUpdService();
    // Stops and deletes the TCP client, or, without one, the UDP session.
    int StopService();
    int stopUdpService();
    // Queues a whole frame on the TCP client, else on the UDP session; with
    // neither the frame is dropped and 0 returned.
    int sendFrame(const char *frame, int length, int serverType, int msgId);
    int nextMsgId();
    bool isUdp() const;
    void reconnect();
    void setNetworkConnected(bool connected);
    void stopKeepTimer();
    void startKeepTimer();

private:
    class Observer;

    void msgCallBack(const SignalMessage &message);
    void statusCallBack(int status, const std::string &host, int port);
    void checkPackageIndex(const std::string &body, bool isIndexFrame);
    void streamFollowUp(const SignalMessage &message);
    void onHeartbeatWritten();
    void monitorPackets();
    void checkKeepTimeout();
    void checkSignalKeep();
    void restartKeepTimer();
    void post(void (SignalManager::*work)(const SignalMessage &), SignalMessage message);
    void log(int line, const char *function, const std::string &msg);
    int64_t msSinceLastReceive() const;

    ManagerRegistry &m_registry;
    DiagnosticsLog &m_diagnostics;
    MachineInfo &m_machine;
    TransportFactory &m_transports;

    std::unique_ptr<SignalTransport> m_tcp;
    std::unique_ptr<SignalTransport> m_udp;
    std::mutex m_tcpLock;
    std::mutex m_udpLock;
    std::atomic<int> m_nextMsgId {0};
    std::unique_ptr<Observer> m_observer;
    std::unique_ptr<Timer> m_packetMonitor;
    std::unique_ptr<Timer> m_keepTimer;
    std::unique_ptr<Timer> m_signalKeep;
    // Steady-clock milliseconds of the last frame handled; 0 before the first.
    std::atomic<int64_t> m_lastReceiveMs {0};
    std::atomic<bool> m_keepArmed {false};
    std::atomic<bool> m_isUdp {false};
    std::string m_packageIndex; // on the worker only
    std::unique_ptr<ThreadPool> m_pool;
};

} // namespace zorvi
