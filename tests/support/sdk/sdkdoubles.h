#pragma once

#include "services/diagnosticslog.h"
#include "services/serverstate.h"
#include "services/signaltransport.h"
#include "signal/transportfactory.h"

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sdktest {

// Server state a test sets directly; records rotations and loads.
class FakeServerState : public zorvi::ServerState
{
public:
    std::string getHttpHost() override;
    void setHttpHost(const std::string &host) override;
    std::string getServerIp() override;
    void setServerIp(const std::string &ip) override;
    int httpPort() override;
    int socketPort() override;
    int udpPort() override;
    std::list<std::string> getServerList() override;
    void setServerList(const std::list<std::string> &servers) override;
    void rotateHttpServer() override;
    void selectServer(const std::string &address) override;
    void loadServer(const std::shared_ptr<zorvi::LoadServerListener> &listener, bool reload) override;
    void setServerGroup(const std::string &group) override;
    std::string serverGroup();

    void setPorts(int http, int socket, int udp);
    int rotations();
    // Loads asked for, and whether each was a reload.
    std::vector<bool> loads();
    // Answers the listeners of the loads asked for so far.
    void answerLoads();

private:
    std::mutex m_lock;
    std::string m_httpHost;
    std::string m_serverIp;
    int m_httpPort = 0;
    int m_socketPort = 0;
    int m_udpPort = 0;
    std::list<std::string> m_servers;
    int m_rotations = 0;
    std::vector<bool> m_loads;
    std::string m_serverGroup;
    std::vector<std::shared_ptr<zorvi::LoadServerListener>> m_waiting;
};

// Records every entry.
class FakeDiagnosticsLog : public zorvi::DiagnosticsLog
{
public:
    struct Entry
    {
        bool error;
        unsigned type;
        std::string text;
    };
    void logError(unsigned type, const std::string &text) override;
    void logInfo(unsigned type, const std::string &text, bool immediate) override;
    // Recorded as info entries of type 0: "user <id> <name>", "room <id> <name> <role>".
    void setUserInfo(const std::string &userId, const std::string &userName) override;
    void setRoomInfo(const std::string &roomId, const std::string &roomName, int role) override;
    // Recorded as an info entry of type 0: "upload all".
    void uploadAllLog() override;

    std::vector<Entry> entries();
    std::vector<Entry> entriesOf(unsigned type);
    bool waitFor(unsigned type, size_t count, int timeoutMs = 30000);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Entry> m_entries;
};

// What happened to one transport the factory made; outlives the transport.
struct TransportRecord
{
    bool udp = false;
    std::atomic<int> starts {0};
    std::atomic<int> stops {0};
    std::atomic<int> reconnects {0};
    std::atomic<bool> destroyed {false};
    std::atomic<int> queued {0}; // what getSendState reports
    std::atomic<int> waiting {0};
    std::mutex lock;
    std::vector<std::string> sent;
};

class FakeTransport : public zorvi::SignalTransport
{
public:
    explicit FakeTransport(std::shared_ptr<TransportRecord> record);
    ~FakeTransport() override;
    int start() override;
    int stop() override;
    int send(const char *frame, int length, int msgId, int flag) override;
    int getSendState(int *queued, int *delaySec, bool *connected) override;
    int waitingCount() override;
    void reconnect() override;
    void setNetworkConnected(bool) override { }

private:
    std::shared_ptr<TransportRecord> m_record;
};

// Makes fake transports and keeps the observer the manager hands them, so a
// test can play the transport's part.
class FakeTransportFactory : public zorvi::TransportFactory
{
public:
    std::unique_ptr<zorvi::SignalTransport> createTcp(zorvi::RtcSignalObserve *observer,
                                                      const std::list<zorvi::ServerAddress> &servers) override;
    std::unique_ptr<zorvi::SignalTransport> createUdp(zorvi::RtcSignalObserve *observer,
                                                      const std::list<zorvi::ServerAddress> &servers) override;

    std::vector<std::shared_ptr<TransportRecord>> made();
    zorvi::RtcSignalObserve *observer();

private:
    std::unique_ptr<zorvi::SignalTransport> make(zorvi::RtcSignalObserve *observer, bool udp);

    std::mutex m_lock;
    std::vector<std::shared_ptr<TransportRecord>> m_made;
    zorvi::RtcSignalObserve *m_observer = nullptr;
};

} // namespace sdktest
