#pragma once

#include "services/serverstate.h"
#include "util/backgroundwork.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace zorvi {

class HttpClient;
struct HttpResult;
struct ManagerRegistry;

// Decides which signalling servers the SDK talks to: asks the API for the
// candidates and their ports, probes each one over HTTP, keeps the reachable
// ones (private-range addresses in front), picks the current socket and HTTP
// server, wakes whoever waits for a server and tells the connection manager
// of every change. The managers' request URLs start at its HTTP server.
class NetManager : public ServerState
{
public:
    NetManager(ManagerRegistry &registry, HttpClient &http);
    // Stops its work first; the product's instance lives until exit.
    ~NetManager() override;
    NetManager(const NetManager &) = delete;
    NetManager &operator=(const NetManager &) = delete;

    static NetManager &getInstance();
    // Ends the selection under way and its retries, and starts none after.
    void stopWork();

    std::string getHttpHost() override;
    void setHttpHost(const std::string &host) override;
    std::string getServerIp() override;
    void setServerIp(const std::string &ip) override;
    int httpPort() override;
    int socketPort() override;
    int udpPort() override;
    std::list<std::string> getServerList() override;
    // Keeps the first copy of an address listed twice; the current servers
    // stay as they are.
    void setServerList(const std::list<std::string> &servers) override;
    // The list's first address goes to the back; the next becomes the HTTP server.
    void rotateHttpServer() override;
    void selectServer(const std::string &address) override;
    // The listener hears once that a server is known: at once when one is,
    // else after the selection (which this starts unless one is under way).
    // A forced load forgets the servers and selects again, retrying for as
    // long as the select request fails.
    void loadServer(const std::shared_ptr<LoadServerListener> &listener, bool force) override;

    void setServerGroup(const std::string &group) override;
    // Posts one selection to the shared HTTP pool.
    void getServer(bool force);
    // One probe's outcome: 1 reachable private-range server, 0 another
    // reachable one, -1 unreachable; `remaining` probes follow in the pass.
    void handleMessage(const std::string &address, int result, int remaining);
    bool hasServer(const std::string &address);
    void removeServer(const std::string &address);
    // The base of the select URL: the API host, or after a failed selection
    // the configured fallback address when there is one.
    std::string getDefaultHost() const;
    bool isLoading() const { return m_loading; }
    size_t waitingListeners() const;

    static bool isIntranet(const std::string &address);
    static std::list<std::string> getCurrentIntranetIpList(const std::list<std::string> &candidates);
    static std::list<std::string> getCurrentInternetIpList(const std::list<std::string> &candidates);

private:
    void selectTask(bool force);
    void selectFailed(const HttpResult &result, bool force);
    void selectRefused(const HttpResult &result);
    void probe(const std::list<std::string> &addresses, bool intranet);
    void finishServerCheck();
    void retryLater(bool force);
    void wakeListeners();
    bool serverKnown();
    bool serverKnownLocked() const;
    void removeServerLocked(const std::string &address);
    void fetchFailed(int count);
    void serverListChanged();
    void log(int line, const char *function, const std::string &msg);

    ManagerRegistry &m_registry;
    HttpClient &m_http;

    mutable std::mutex m_listenerLock;
    std::list<std::shared_ptr<LoadServerListener>> m_waiting;

    std::atomic<int> m_httpPort {0};
    std::atomic<int> m_socketPort {0};
    std::atomic<int> m_udpPort {0};

    // Guards the list, the two current servers and the server group.
    mutable std::mutex m_serverLock;
    std::string m_httpServer;
    std::string m_socketServer;
    std::list<std::string> m_servers;
    std::string m_serverGroup;

    std::atomic<bool> m_loading {false};
    std::atomic<int> m_failures {0};
    std::atomic<bool> m_useFallbackHost {false};

    BackgroundWork m_work;
};

} // namespace zorvi
