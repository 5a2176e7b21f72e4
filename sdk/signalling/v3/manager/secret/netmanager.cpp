/*
 * Selects the signalling servers in one pass that runs on the shared HTTP pool. loadServer queues
 * the listener and posts selectTask through getServer; the task asks for candidates and ports,
 * probes the private-range addresses and then the others, and handleMessage turns each outcome
 * into a change of the list and perhaps the choice of a server. selectFailed, selectRefused and
 * finishServerCheck decide whether the pass is repeated, reported as failed or completed.
 * m_serverLock covers addresses and group, m_listenerLock the waiting queue, and ports and flags
 * are atomics; callbacks are made after the locks are released.
 */
#include "v3/manager/secret/netmanager.h"

#include "http/httpclient.h"
#include "http/managerurl.h"
#include "sdkconfig.h"
#include "sdkruntime.h"
#include "util/sdkjson.h"
#include "util/threadpool.h"
#include "v3/entity/signalbodies.h"
#include "v3/listener/secretmanagerlisteners.h"
#include "v3/manager/replycheck.h"

#include <algorithm>
#include <regex>

namespace zorvi {

namespace {

const char *const netmanagerLog = "netmanager";
const char *const loadName = "zorvi::NetManager::loadServer";
const char *const handleName = "zorvi::NetManager::handleMessage";
const char *const selectName = "zorvi::NetManager::getServer";

// One decimal number from 0 to 255, tried as 250-255, 200-249, then up to three digits that start
// with 0 or 1 when there are three. 256 fits none of them, while a padded 010 is accepted.
const char *const octet = "(25[0-5]|2[0-4][0-9]|[0-1]?[0-9]?[0-9])";

const std::regex &matchIntranet10()
{
    // Built on the first call and reused afterwards, because compiling a std::regex costs far more
    // than matching with it; the language makes this first initialization thread-safe.
    static const std::regex pattern(std::string("^10\\.") + octet + "\\." + octet + "\\." + octet + "$");
    return pattern;
}

const std::regex &matchIntranet172()
{
    // The second number has to lie between 16 and 31: 1[6-9], 2[0-9] and 3[0-1] cover the range,
    // so 16 and 31 match while 15 and 32 do not.
    static const std::regex pattern(std::string("^172\\.(1[6-9]|3[0-1]|2[0-9])\\.") + octet + "\\." + octet + "$");
    return pattern;
}

const std::regex &matchIntranet192()
{
    static const std::regex pattern(std::string("^192\\.168\\.") + octet + "\\." + octet + "$");
    return pattern;
}

} // namespace

NetManager::NetManager(ManagerRegistry &registry, HttpClient &http)
    : m_registry(registry)
    , m_http(http)
{ }

NetManager::~NetManager()
{
    // Tracked tasks and threads capture `this`, so they have to end before the members they use
    // are destroyed.
    stopWork();
}

NetManager &NetManager::getInstance()
{
    static NetManager manager(sdkRuntime().registry(), HttpClient::getInstance());
    return manager;
}

void NetManager::stopWork()
{
    m_work.stopAndWait();
}

void NetManager::log(int line, const char *function, const std::string &msg)
{
    logLine(netmanagerLog, line, function, msg);
}

std::string NetManager::getHttpHost()
{
    std::lock_guard<std::mutex> guard(m_serverLock);
    return m_httpServer;
}

void NetManager::setHttpHost(const std::string &host)
{
    std::lock_guard<std::mutex> guard(m_serverLock);
    m_httpServer = host;
}

std::string NetManager::getServerIp()
{
    std::lock_guard<std::mutex> guard(m_serverLock);
    return m_socketServer;
}

void NetManager::setServerIp(const std::string &ip)
{
    std::lock_guard<std::mutex> guard(m_serverLock);
    m_socketServer = ip;
}

int NetManager::httpPort()
{
    return m_httpPort;
}

int NetManager::socketPort()
{
    return m_socketPort;
}

int NetManager::udpPort()
{
    return m_udpPort;
}

std::list<std::string> NetManager::getServerList()
{
    std::lock_guard<std::mutex> guard(m_serverLock);
    return m_servers;
}

void NetManager::setServerList(const std::list<std::string> &servers)
{
    // Duplicates are sorted out in a local list before the lock is taken, so other threads wait
    // only for the move.
    std::list<std::string> unique;
    for (const std::string &server : servers) {
        if (std::find(unique.begin(), unique.end(), server) == unique.end())
            unique.push_back(server);
    }
    std::lock_guard<std::mutex> guard(m_serverLock);
    m_servers = std::move(unique);
}

bool NetManager::hasServer(const std::string &address)
{
    std::lock_guard<std::mutex> guard(m_serverLock);
    return std::find(m_servers.begin(), m_servers.end(), address) != m_servers.end();
}

void NetManager::rotateHttpServer()
{
    std::lock_guard<std::mutex> guard(m_serverLock);
    // A single address has no successor, and taking begin() of an empty list for the splice would
    // be undefined. In both cases the HTTP server stays as it is.
    if (m_servers.size() < 2)
        return;
    // splice relinks the first node within the same list without copying: a, b, c becomes b, c, a
    // and b is the new HTTP server. The socket server is not touched.
    m_servers.splice(m_servers.end(), m_servers, m_servers.begin());
    m_httpServer = m_servers.front();
}

void NetManager::selectServer(const std::string &address)
{
    std::lock_guard<std::mutex> guard(m_serverLock);
    // An address that is not in the list is ignored, so this call cannot make an unlisted server
    // current.
    if (std::find(m_servers.begin(), m_servers.end(), address) == m_servers.end())
        return;
    m_socketServer = address;
    m_httpServer = address;
}

void NetManager::removeServer(const std::string &address)
{
    std::lock_guard<std::mutex> guard(m_serverLock);
    removeServerLocked(address);
}

// When a current server left the list, the list's first address takes over both.
void NetManager::removeServerLocked(const std::string &address)
{
    m_servers.remove(address);
    const auto listed = [this](const std::string &server) {
        return std::find(m_servers.begin(), m_servers.end(), server) != m_servers.end();
    };
    // The check covers both current servers, not just the address removed: with a, b listed, a as
    // socket and b as HTTP server, removing b gives a both roles. front() needs a non-empty list,
    // so when nothing is left both keep their values.
    if ((m_socketServer.empty() || !listed(m_socketServer) || !listed(m_httpServer)) && !m_servers.empty()) {
        m_socketServer = m_servers.front();
        m_httpServer = m_servers.front();
    }
}

void NetManager::setServerGroup(const std::string &group)
{
    std::lock_guard<std::mutex> guard(m_serverLock);
    m_serverGroup = group;
}

size_t NetManager::waitingListeners() const
{
    std::lock_guard<std::mutex> guard(m_listenerLock);
    return m_waiting.size();
}

std::string NetManager::getDefaultHost() const
{
    const SdkConfig &config = sdkConfig();
    // The fallback is returned as configured and must already be a complete base, whereas apiHost
    // is a bare host that gets its scheme below.
    if (m_useFallbackHost && !config.fallbackApiBase.empty())
        return config.fallbackApiBase;
    return "https://" + config.apiHost;
}

bool NetManager::isIntranet(const std::string &address)
{
    return std::regex_match(address, matchIntranet10()) || std::regex_match(address, matchIntranet172())
        || std::regex_match(address, matchIntranet192());
}

std::list<std::string> NetManager::getCurrentIntranetIpList(const std::list<std::string> &candidates)
{
    std::list<std::string> kept;
    for (const std::string &address : candidates) {
        if (isIntranet(address)) {
            logLine(netmanagerLog, __LINE__, "zorvi::NetManager::getCurrentIntranetIpList", "add locale:" + address);
            kept.push_back(address);
        }
    }
    return kept;
}

std::list<std::string> NetManager::getCurrentInternetIpList(const std::list<std::string> &candidates)
{
    std::list<std::string> kept;
    for (const std::string &address : candidates) {
        if (!isIntranet(address)) {
            logLine(netmanagerLog, __LINE__, "zorvi::NetManager::getCurrentInternetIpList", "add remote:" + address);
            kept.push_back(address);
        }
    }
    return kept;
}

bool NetManager::serverKnownLocked() const
{
    // Addresses alone are not enough, since the HTTP and socket ports arrive with the select reply
    // and start at 0. The UDP port is not required.
    return !m_httpServer.empty() && !m_socketServer.empty() && m_httpPort >= 1 && m_socketPort >= 1;
}

bool NetManager::serverKnown()
{
    std::lock_guard<std::mutex> guard(m_serverLock);
    return serverKnownLocked();
}

// Listeners are called without any lock held: the connection manager's answer
// reads the server list at once.
void NetManager::loadServer(const std::shared_ptr<LoadServerListener> &listener, bool force)
{
    // This comes before `force` is looked at, so a forced load is answered here too when a server
    // is known.
    if (serverKnown()) {
        if (listener)
            listener->onLoadServerSuccess();
        return;
    }
    if (listener) {
        {
            // The listener is queued first and the server checked again afterwards. In the reverse
            // order, a choice made between check and push would wake a queue without this
            // listener, which would then be left waiting.
            std::lock_guard<std::mutex> guard(m_listenerLock);
            m_waiting.push_back(listener);
        }
        log(__LINE__, loadName, "add listerner");
        // A choice made meanwhile may have woken it already; if not, it is
        // answered here and leaves the queue, so it hears once.
        if (serverKnown()) {
            bool stillWaiting = false;
            {
                std::lock_guard<std::mutex> guard(m_listenerLock);
                // wakeListeners empties the queue under the same lock, so either it or this call
                // gets the listener, never both. When the listener is missing here, the waking
                // thread has taken it and makes the call.
                const auto found = std::find(m_waiting.begin(), m_waiting.end(), listener);
                if (found != m_waiting.end()) {
                    m_waiting.erase(found);
                    stillWaiting = true;
                }
            }
            log(__LINE__, loadName, "load listerner");
            if (stillWaiting)
                listener->onLoadServerSuccess();
            return;
        }
    }
    if (!force) {
        // exchange sets the flag and returns its old value in one step, so of two simultaneous
        // loads only one posts a selection. The other's listener is already in the queue.
        if (m_loading.exchange(true)) {
            log(__LINE__, loadName, "isLoading");
            return;
        }
        getServer(false);
        return;
    }
    {
        // handleMessage chooses only while one of the two current servers is empty, so clearing
        // them lets the coming pass choose again.
        std::lock_guard<std::mutex> guard(m_serverLock);
        m_httpServer.clear();
        m_socketServer.clear();
        m_servers.clear();
    }
    // The flag is set without looking at its old value: a forced load posts its selection even
    // when another is under way.
    m_loading = true;
    getServer(true);
}

void NetManager::getServer(bool force)
{
    try {
        getHttpThreadPool()->post(m_work.track([this, force] { selectTask(force); }));
    } catch (const std::exception &) {
        log(__LINE__, selectName, "NetManager:get server failed: no worker");
    }
}

void NetManager::retryLater(bool force)
{
    // The delay is spent on a thread of its own so that it does not occupy a worker of the HTTP
    // pool. If sleepFor returns false, the retry is dropped.
    m_work.startThread([this, force] {
        if (m_work.sleepFor(sdkConfig().selectRetryMs))
            getServer(force);
    });
}

void NetManager::selectTask(bool force)
{
    const SdkConfig &config = sdkConfig();
    const std::string url = ServerConfig::getInstance().getSelectUrl(getDefaultHost());
    std::string group;
    {
        // The group is copied so that the lock is not held during the request, which may last up
        // to the select timeout.
        std::lock_guard<std::mutex> guard(m_serverLock);
        group = m_serverGroup;
    }
    HttpResult result;
    if (group.empty()) {
        result = m_http.get(url, config.selectTimeoutSec);
    } else {
        Json::Value body(Json::objectValue);
        body["server_group"] = group;
        result = m_http.postJson(url, jsonToText(body), config.selectTimeoutSec);
    }
    // A request that did not get through goes to selectFailed, which may retry; an answer with a
    // nonzero check goes to selectRefused, which does not.
    if (!result.ok) {
        selectFailed(result, force);
        return;
    }
    if (ReplyCheck(result.body) != 0) {
        selectRefused(result);
        return;
    }
    log(__LINE__, selectName, "server:" + result.body);
    const ServerListReply reply = readServerListReply(result.body);
    // The ports must be stored before the probes start: probe builds its check URLs with
    // m_httpPort, and serverKnown stays false without them.
    m_httpPort = reply.http_port;
    m_socketPort = reply.socket_port;
    m_udpPort = reply.udp_socket_port;
    std::list<std::string> candidates;
    for (const std::string &address : reply.server) {
        if (isServerAddress(address))
            candidates.push_back(address);
        else
            log(__LINE__, selectName, "NetManager:not a server address, skipped:" + address);
    }
    // Private-range addresses go first, so a reachable one can become current before any public
    // address is tried. Each call counts its own `remaining`, so the last private address already
    // reaches 0 although public ones follow.
    probe(getCurrentIntranetIpList(candidates), true);
    probe(getCurrentInternetIpList(candidates), false);
    finishServerCheck();
}

// A TLS failure is a failure like any other: the next selection tries the
// other host, and no URL is ever turned into plain HTTP.
void NetManager::selectFailed(const HttpResult &result, bool force)
{
    log(__LINE__, selectName, "NetManager:get server failed" + result.toString());
    // getDefaultHost reads this flag, so consecutive failures alternate between the API host and
    // the fallback, if one is configured.
    m_useFallbackHost = !m_useFallbackHost;
    // The old value is compared: starting at 0, unforced failures see 0, 1 and 2 and retry, and
    // the fourth sees 3 and gives up. finishServerCheck counts empty passes in the same counter,
    // so two failures and one empty pass also bring it to 3.
    const int before = m_failures++;
    if (before == 3 && !force) {
        m_loading = false;
        m_failures = 0;
        log(__LINE__, selectName, "NetManager:get server failed" + result.toString());
        fetchFailed(int(getServerList().size()));
        return;
    }
    retryLater(force);
}

void NetManager::selectRefused(const HttpResult &result)
{
    // The other host is used by the next selection, which a later loadServer can start once
    // m_loading is false. Only the connection manager is told; listeners in m_waiting stay queued.
    m_useFallbackHost = !m_useFallbackHost;
    m_loading = false;
    log(__LINE__, selectName, "NetManager:get server failed" + result.toString());
    fetchFailed(int(getServerList().size()));
}

void NetManager::probe(const std::list<std::string> &addresses, bool intranet)
{
    const int timeoutSec = intranet ? sdkConfig().intranetProbeTimeoutSec : sdkConfig().internetProbeTimeoutSec;
    int remaining = int(addresses.size());
    for (const std::string &address : addresses) {
        // Lowered before the probe, so it counts the addresses still to come: three addresses
        // report 2, 1 and 0.
        --remaining;
        // A wait of zero serves purely as a check whether the work was stopped, made between two
        // probes.
        if (!m_work.sleepFor(0))
            return;
        const HttpResult result = m_http.get(ServerConfig::getCheckUrl(address, m_httpPort), timeoutSec);
        log(__LINE__, selectName, "NetManager:check" + address + " info:" + result.toString());
        if (!result.ok)
            log(__LINE__, selectName, "NetManager:get server failed" + address + " error:" + result.toString());
        handleMessage(address, result.ok ? (intranet ? 1 : 0) : -1, remaining);
    }
}

void NetManager::handleMessage(const std::string &address, int result, int remaining)
{
    bool chosen = false;
    {
        std::lock_guard<std::mutex> guard(m_serverLock);
        const bool listed = std::find(m_servers.begin(), m_servers.end(), address) != m_servers.end();
        // Reachable private-range addresses enter at the front and others at the back; one already
        // listed keeps its place, so repeated passes add no duplicates.
        if (result == -1)
            removeServerLocked(address);
        else if (result == 1 && !listed)
            m_servers.push_front(address);
        else if (result == 0 && !listed)
            m_servers.push_back(address);
        const bool bothSet = !m_httpServer.empty() && !m_socketServer.empty();
        // The second listed server or the last probe of a group settles the choice. With a, b, c
        // all reachable and an empty list, a leaves size 1 with 2 remaining, b brings the size to
        // 2 and is chosen, and c is merely added.
        if (result != -1 && !bothSet && (m_servers.size() == 2 || remaining == 0)) {
            m_socketServer = address;
            m_httpServer = address;
            chosen = true;
        }
    }
    if (chosen) {
        log(__LINE__, handleName, "handleMessage");
        // A separate thread lets the remaining probes go on while the listeners run.
        m_work.startThread([this] { wakeListeners(); });
    }
    // Called after every probe and outside the lock: a receiver that reads the server list takes
    // m_serverLock, which is not recursive.
    serverListChanged();
}

void NetManager::wakeListeners()
{
    std::list<std::shared_ptr<LoadServerListener>> waiting;
    {
        std::lock_guard<std::mutex> guard(m_listenerLock);
        // The swap hands the whole queue to one caller, so two waking threads cannot call the same
        // entry twice. Listeners added later wait for the next wake, and the shared pointers keep
        // these alive during their calls.
        waiting.swap(m_waiting);
    }
    for (const auto &listener : waiting) {
        log(__LINE__, handleName, "handleMessage callback");
        listener->onLoadServerSuccess();
    }
}

// A pass that found nobody is tried again, four passes in all; a pass that
// ends with a server known wakes whoever still waits, also when no probe of
// it made the choice (an unreachable current server was replaced).
void NetManager::finishServerCheck()
{
    const int count = int(getServerList().size());
    // m_failures is raised only when the count is 0, because && stops at a false left side. The
    // retry is unforced, whatever kind of load began the selection.
    if (count == 0 && m_failures++ != 3) {
        retryLater(false);
        return;
    }
    m_failures = 0;
    if (count == 0) {
        m_loading = false;
        fetchFailed(0);
        return;
    }
    if (serverKnown() && waitingListeners() > 0)
        m_work.startThread([this] { wakeListeners(); });
    if (SecretConnectManagerListener *connection = m_registry.connectEvents)
        connection->onServerListFinished(count);
}

void NetManager::fetchFailed(int count)
{
    if (SecretConnectManagerListener *connection = m_registry.connectEvents) {
        // The failure is reported before the end of the pass. The count can be above 0 here, as a
        // failed request leaves an earlier list in place.
        connection->onLoadServerFailed();
        connection->onServerListFinished(count);
    }
}

void NetManager::serverListChanged()
{
    if (SecretConnectManagerListener *connection = m_registry.connectEvents)
        connection->onServerListChanged();
}

} // namespace zorvi
