/*
 * Brings up and keeps the signalling session. connect() gets a server list, starts the transport
 * and waits for onConnectStatusChanged(); over UDP a login frame then makes the session, over TCP
 * the acknowledgement leads to an HTTP subscription, and both end in sessionUp(). Losses pass
 * through linkLost(), and recovery reconnects, falls back from UDP to TCP or loads new servers.
 * m_recordLock guards the session, login data, client id and connect receipt, while single flags
 * such as m_connecting and m_linkUp steer the rest. Delayed and waiting steps run on threads of
 * m_work.
 */
#include "v3/manager/connectmanager.h"

#include "sdkconfig.h"
#include "sdkruntime.h"
#include "services/diagnosticslog.h"
#include "services/serverstate.h"
#include "signal/signalframe.h"
#include "signal/signalmanager.h"
#include "util/calendarticks.h"
#include "util/sdkjson.h"
#include "util/secretmask.h"
#include "util/threadpool.h"
#include "v3/listener/usermanagerlistener.h"
#include "v3/manager/replycheck.h"

#include "vqmediasdk/receiptlistener.h"

#include <chrono>

namespace zorvi {

namespace {

const char *const connectName = "zorvi::ConnectManager::connect";
const char *const statusName = "zorvi::ConnectManager::onConnectStatusChanged";
const char *const successName = "zorvi::ConnectManager::onConnectSuccess";
const char *const reconnectSignalName = "zorvi::ConnectManager::reconnectSignalTcp";
const char *const reconnectTcpName = "zorvi::ConnectManager::reconnectTcp";
const char *const reGetServerName = "zorvi::ConnectManager::reGetServer";
const char *const onConnectedName = "zorvi::ConnectManager::{ctor}::TmpConnectStatusListener::onConnected";

// A log entry's text: {"result": 1} when a UDP link is up, 0 on the fall-back to TCP.
std::string udpResult(int result)
{
    Json::Value object(Json::objectValue);
    object["result"] = result;
    return jsonToText(object);
}

// Gives each host the same port and keeps the order: hosts a and b with port 9000 become a:9000
// and b:9000.
std::list<ServerAddress> withPort(const std::list<std::string> &hosts, int port)
{
    std::list<ServerAddress> addresses;
    for (const std::string &host : hosts)
        addresses.push_back({host, port});
    return addresses;
}

} // namespace

// Told by the server state once servers are known; shared-owned by whoever
// keeps it, so it is freed once, by the last of them.
class ConnectManager::LoadListener : public LoadServerListener
{
public:
    LoadListener(ConnectManager &manager, const char *function)
        : m_manager(manager)
        , m_function(function)
    { }
    void onLoadServerSuccess() override { m_manager.handOverServers(m_function); }

private:
    ConnectManager &m_manager;
    const char *m_function;
};

ConnectManager::ConnectManager(SdkRuntime &runtime, SignalManager &signals, ServerState &servers,
                               DiagnosticsLog &diagnostics)
    : m_runtime(runtime)
    , m_signals(signals)
    , m_servers(servers)
    , m_diagnostics(diagnostics)
    , m_http(runtime.registry(), servers, diagnostics)
{ }

ConnectManager::~ConnectManager()
{
    // Work threads capture this object, so they have to end before its members are destroyed.
    stopWork();
}

void ConnectManager::stopWork()
{
    m_work.stopAndWait();
}

void ConnectManager::log(int line, const char *function, const std::string &msg)
{
    logLine("connectmanager", line, function, msg);
}

bool ConnectManager::isLogin()
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    return !m_session.session_id.empty();
}

bool ConnectManager::isConnecting()
{
    return m_connecting;
}

bool ConnectManager::isNetworkConnect()
{
    return m_networkConnected;
}

void ConnectManager::connect(const std::string &userId, const std::string &sessionExtend, ReceiptListener *receipt)
{
    log(__LINE__, connectName, "ConnectManager-info:connect");
    // The flag is taken in one step, so two callers cannot both start.
    if (isLogin() || m_connecting.exchange(true)) {
        // isLogin() is tested first, so with a session present the call is turned away without
        // m_connecting being touched. While an attempt runs, exchange() returns true and leaves
        // the flag as it was.
        log(__LINE__, connectName, "ConnectManager: Unrepeatable connection");
        if (receipt)
            receipt->onError();
        return;
    }
    // Until sessionUp() clears it, a failure counts as a failed connect: onConnectStatusChanged()
    // falls back to TCP or gives up instead of dropping one server from the list.
    m_firstConnect = true;
    if (UserManagerListener *users = m_runtime.registry().userCalls)
        users->notifyLoginConnect();
    m_sessionOff = false;
    {
        // The login data is complete before the transport starts, since sendLoginFrame() and the
        // TCP subscription read it later from other threads.
        std::lock_guard<std::mutex> guard(m_recordLock);
        m_connectReceipt = receipt;
        m_login.session_extend = sessionExtend;
        m_login.use_id = userId;
        m_login.organization_cipher = m_runtime.appKey();
        m_login.version_code = m_runtime.loginVersionCode();
    }
    const auto listener = std::make_shared<LoadListener>(*this, connectName);
    // Known servers are used at once on the calling thread; otherwise the same listener starts the
    // transport when the list has arrived.
    if (!m_servers.getServerList().empty())
        listener->onLoadServerSuccess();
    else
        m_servers.loadServer(listener, false);
}

void ConnectManager::handOverServers(const char *function)
{
    startTransport(false);
    log(__LINE__, function, "ConnectManager:connect tcp ip:" + m_servers.getServerIp());
}

// The server list goes to the signal manager as a UDP list when the servers
// offer UDP, else as a TCP list, and the transport starts.
void ConnectManager::startTransport(bool alwaysTcp)
{
    const std::list<std::string> servers = m_servers.getServerList();
    // A port of 0 stands for no UDP, so alwaysTcp forces the TCP branch even when the servers
    // offer UDP; changeToTcp() relies on this.
    const int udpPort = alwaysTcp ? 0 : m_servers.udpPort();
    if (udpPort != 0)
        m_signals.setUdpServerList(withPort(servers, udpPort));
    else
        m_signals.SetServerList(withPort(servers, m_servers.socketPort()));
    // Lets reconnectTcp() work: it refuses to restart before a transport has been given servers.
    m_serversLoaded = true;
    m_signals.startService();
}

void ConnectManager::onConnectStatusChanged(int serverType, int status, const std::string &ip, int port)
{
    log(__LINE__, statusName,
        "ConnectManager:onConnectStatusChanged  ip:" + ip + " port:" + std::to_string(port)
            + " status:" + std::to_string(status) + " serverType:" + std::to_string(serverType));
    m_connecting = false;
    if (status == 0) {
        m_reconnectPending = false;
        m_servers.setServerIp(ip);
        m_servers.setHttpHost(ip);
        if (m_signals.isUdp())
            m_diagnostics.logInfo(1022, udpResult(1), false);
        onConnected(serverType);
        return;
    }
    if (status != -1 && status != -2)
        return;
    linkLost();
    // While the first connect is running, a UDP failure leads to a try over TCP, and a TCP failure
    // ends it with onSessionFailed().
    if (m_firstConnect) {
        if (m_signals.isUdp())
            changeToTcp();
        else
            onLoadServerFailed();
        return;
    }
    // With the network up, the failed address is taken out: from a and b, losing a leaves b, and
    // losing b empties the list and triggers a fresh load. With the network down the list stays,
    // as the failure says nothing about the server.
    if (m_networkConnected) {
        std::list<std::string> servers = m_servers.getServerList();
        if (servers.empty())
            return;
        servers.remove(ip);
        m_servers.setServerList(servers);
        if (servers.empty()) {
            log(__LINE__, statusName, "regetserver");
            m_work.startThread([this] {
                m_signals.stopKeepTimer();
                reGetServer();
            });
        }
    }
    // Only a lost connection is passed to the room side; a failed attempt (-2) had none to lose.
    if (status == -1)
        onDisconnected();
}

void ConnectManager::onConnected(int serverType)
{
    log(__LINE__, onConnectedName, "onConnected");
    m_work.startThread([this, serverType] { sendLoginFrame(serverType); });
    m_lossMark = 0;
}

// Over UDP the login frame makes the session; over TCP the server sends its
// acknowledgement unasked.
void ConnectManager::sendLoginFrame(int serverType)
{
    if (!m_signals.isUdp())
        return;
    const std::string id = calendarNanosText();
    log(__LINE__, onConnectedName, "onConnected client_id:" + id);
    std::string body;
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        // The id is stored before the frame goes out, so the acknowledgement has something to be
        // matched against in onConnectSuccess().
        m_clientId = id;
        m_login.client_id = id;
        body = loginBody(m_login);
    }
    const std::string frame = SignalFrame::build(MsgLogin, body);
    m_signals.sendFrame(frame.data(), int(frame.size()), serverType, m_signals.nextMsgId());
}

void ConnectManager::onDisconnected()
{
    m_work.startThread([this] {
        // Tested when the thread runs, not when the loss was reported. A mark of -1 means
        // reconnectTcp() has restarted the link itself, and a session ended by the server is
        // handled in onSessionOff().
        if (m_lossMark == -1 || m_sessionOff)
            return;
        if (SecretUserManagerListener *users = m_runtime.registry().userEvents)
            users->onSecretSelfDisconnect();
    });
}

std::string ConnectManager::clientId()
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_clientId;
}

void ConnectManager::onConnectSuccess(int serverType, const SignalSession &ack)
{
    log(__LINE__, successName,
        "ConnectManager:onConnectSuccess serverType:" + std::to_string(serverType) + " session:" + ack.session_id
            + " client_id:" + ack.client_id);
    // While a reconnect is scheduled, an acknowledgement is taken to come from the link about to
    // be replaced and is ignored.
    if (m_reconnectPending) {
        log(__LINE__, successName, "reconnecting");
        return;
    }
    const bool udp = m_signals.isUdp();
    if (udp) {
        const std::string sent = clientId();
        // An answer to another login frame is dropped: with 200 sent, an acknowledgement for 100
        // is ignored. If either id is empty there is nothing to compare and the session is
        // accepted.
        if (!sent.empty() && !ack.client_id.empty() && ack.client_id != sent) {
            log(__LINE__, successName, "udp session is not equal:" + sent + " serverId:" + ack.client_id);
            return;
        }
    }
    if (SecretUserManagerListener *users = m_runtime.registry().userEvents)
        users->onSecretSelfConnect();
    std::string pending;
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        pending = m_pendingServer;
    }
    if (!pending.empty())
        useServer(pending);
    if (udp) {
        m_udpSessionUp = true;
        sessionUp(ack, successName);
        return;
    }

    // Over TCP the session counts once the server accepted its subscription.
    Json::Value request;
    LoginInfo login;
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        // The subscription goes without the id of an earlier UDP login. A copy is taken so that
        // the body is built outside the lock.
        m_login.client_id.clear();
        login = m_login;
    }
    if (!parseJson(loginBody(login), request))
        return;
    if (login.organization_cipher.empty())
        request["organization_cipher"] = m_runtime.appKey();
    // Taken from the acknowledgement, because m_session is set only in sessionUp(), after the
    // server has accepted the subscription.
    request["session_id"] = ack.session_id;
    const std::string url = sdkConfig().httpScheme + m_servers.getServerIp() + ":"
        + std::to_string(m_servers.httpPort()) + "/session/subscribe.do";
    getHttpThreadPool()->post(
        m_work.track([this, url, body = jsonToText(request), ack] { subscribe(url, body, ack); }));
}

void ConnectManager::subscribe(const std::string &url, const std::string &body, const SignalSession &ack)
{
    const char *const function = successName;
    const HttpResult result = m_http.post(url, body);
    if (!result.ok) {
        m_http.logTrace(1013, body, result, true);
        log(__LINE__, function, "ConnectManager: http error:" + result.toString() + maskSecrets(body));
        if (m_firstConnect) {
            onLoadServerFailed();
        } else {
            m_work.startThread([this] {
                // Cleared first, because the delayed step of reconnectSignalTcp() gives up when it
                // sees an attempt running.
                m_connecting = false;
                reconnectSignalTcp();
            });
        }
        return;
    }
    if (ReplyCheck(result.body) != 0) {
        m_http.logTrace(1013, body, result, false);
        log(__LINE__, function, "ConnectManager: return error" + result.toString() + maskSecrets(body));
        if (m_firstConnect) {
            onLoadServerFailed();
        } else {
            m_connecting = false;
            checkHttp(result.body, ack.session_id);
        }
        return;
    }
    sessionUp(ack, function);
}

// The session is set and the first connection over before anyone hears of
// it: a loss reported meanwhile is a loss of this session, not a failed
// connect. The connect receipt hears first, then the listeners, and the room
// is joined again when the user was in one.
//
// Whether the user was in a room is read before the session is set: from
// then on a host's own join (one waiting for the session, or one made as soon
// as the login is answered) may be in the room before the listeners return,
// and joining it again would leave the room for a moment under whatever the
// host publishes meanwhile.
void ConnectManager::sessionUp(const SignalSession &ack, const char *function)
{
    UserManagerListener *users = m_runtime.registry().userCalls;
    const bool rejoin = users && users->isRejoinWanted();
    setSession(ack);
    m_connecting = false;
    m_firstConnect = false;
    ReceiptListener *receipt = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        // The swap empties the member under the lock, so the receipt is answered once, and it is
        // called after the lock is released, when it may use this object again.
        std::swap(receipt, m_connectReceipt);
    }
    if (receipt)
        receipt->onSuccess();
    m_linkUp = true;
    notify([](ConnectListener *listener) { listener->onSessionConnected(); });
    if (rejoin) {
        m_work.startThread([this, users, function] {
            log(__LINE__, function, "ConnectManager: reLogin");
            users->rejoin();
        });
    }
}

bool ConnectManager::checkHttp(const std::string &replyBody, const std::string &sessionToken)
{
    const char *const function = "zorvi::ConnectManager::checkHttp";
    // Only code 5 counts as a session no longer accepted; other results leave the link alone and
    // return false.
    if (ReplyCheck(replyBody) != 5)
        return false;
    // A reply to a request sent under an older token says nothing about the present session, so it
    // is answered with true but starts no reconnect. An empty token skips the comparison.
    if (!sessionToken.empty() && sessionToken != getSession().session_token) {
        log(__LINE__, function, "session_token is not equel");
        return true;
    }
    log(__LINE__, function, "reconnect http signal");
    reconnectSignalTcp();
    return true;
}

void ConnectManager::reconnectSignalTcp()
{
    // A UDP link that has not brought a session is given up for TCP at once rather than
    // reconnected after the delay.
    if (m_signals.isUdp() && !m_udpSessionUp) {
        changeToTcp();
        return;
    }
    // The session itself is kept, so isLogin() stays true and connect() is turned away while this
    // waits.
    m_reconnectPending = true;
    linkLost();
    m_work.startThread([this] {
        if (!m_work.sleepFor(sdkConfig().reconnectDelayMs))
            return;
        // Another attempt started during the delay. The pending mark is removed so that its
        // acknowledgement is not ignored.
        if (m_connecting) {
            m_reconnectPending = false;
            return;
        }
        if (!m_networkConnected) {
            log(__LINE__, reconnectSignalName, "network not connect");
            m_reconnectPending = false;
            return;
        }
        m_connecting = true;
        log(__LINE__, reconnectSignalName, "reconnect reconnectSignalTcp");
        m_signals.reconnect();
    });
}

void ConnectManager::changeToTcp()
{
    log(__LINE__, "zorvi::ConnectManager::changeToTcp", "change to tcp connect");
    m_signals.stopUdpService();
    m_diagnostics.logError(1022, udpResult(0));
    startTransport(true);
}

void ConnectManager::reconnectTcp()
{
    log(__LINE__, reconnectTcpName, "reconnectTcp");
    if (!m_serversLoaded) {
        log(__LINE__, reconnectTcpName, "not get server");
        return;
    }
    // Runs before the checks below, so the timer is stopped even when no restart follows.
    m_work.startThread([this] { m_signals.stopKeepTimer(); });
    if (m_connecting) {
        log(__LINE__, reconnectTcpName, "reconnectTcp is connecting");
        return;
    }
    if (!m_networkConnected) {
        log(__LINE__, reconnectTcpName, "network is disconnect");
        return;
    }
    if (m_sessionOff)
        return;
    m_connecting = true;
    const ManagerRegistry &registry = m_runtime.registry();
    // The managers are told before the transport stops and the session is emptied, so members and
    // held calls of the old session do not carry over into the next.
    if (registry.userEvents)
        registry.userEvents->onSecretClearUsers();
    if (registry.streamEvents)
        registry.streamEvents->onSecretReconnect();
    if (registry.rpcEvents)
        registry.rpcEvents->clearHeldRpcs();
    m_signals.StopService();
    // Keeps onDisconnected() quiet about this deliberate restart until onConnected() sets the mark
    // back to 0.
    m_lossMark = -1;
    setSession(SignalSession());
    linkLost();
    startTransport(false);
    log(__LINE__, reconnectTcpName, "reconnectTcp end");
}

void ConnectManager::reGetServer()
{
    log(__LINE__, reGetServerName, "reGetServer");
    m_signals.StopService();
    m_servers.setHttpHost(std::string());
    m_servers.setServerIp(std::string());
    const auto listener = std::make_shared<LoadListener>(*this, reGetServerName);
    if (m_networkConnected) {
        m_servers.loadServer(listener, true);
        return;
    }
    // Without a network the load waits, looking again at each interval: with 500 ms, a network
    // back after 1.2 s is noticed at about 1.5 s. The captured shared pointer keeps the listener
    // alive meanwhile.
    m_work.startThread([this, listener] {
        while (!m_networkConnected) {
            if (!m_work.sleepFor(sdkConfig().networkPollMs))
                return;
        }
        m_servers.loadServer(listener, true);
    });
}

void ConnectManager::setNetworkIsConnect(bool connected)
{
    m_networkConnected = connected;
    m_signals.setNetworkConnected(connected);
    if (!connected && !m_signals.isUdp()) {
        log(__LINE__, "zorvi::ConnectManager::setNetworkIsConnect", "stopKeepTimer");
        m_work.startThread([this] { m_signals.stopKeepTimer(); });
    }
}

void ConnectManager::disconnect()
{
    log(__LINE__, "zorvi::ConnectManager::disconnect", "disconnect");
    m_sessionOff = false;
    m_connecting = false;
    // The mark is cleared directly, not through linkLost(), so an intended end sends no
    // onSessionDisconnected().
    m_linkUp = false;
    if (UserManagerListener *users = m_runtime.registry().userCalls)
        users->resetRoom();
    m_signals.StopService();
    setSession(SignalSession());
}

void ConnectManager::onSessionOff()
{
    // Blocks reconnectTcp() and silences onDisconnected() until connect() or disconnect() clears
    // it.
    m_sessionOff = true;
    m_connecting = false;
    m_linkUp = false;
    if (UserManagerListener *users = m_runtime.registry().userCalls)
        users->resetRoom();
    m_signals.StopService();
    setSession(SignalSession());
    log(__LINE__, "zorvi::ConnectManager::onSessionOff", "ConnectManager:onSessionOff");
    notify([](ConnectListener *listener) { listener->onSessionOff(); });
}

// However the loss shows (the transport, the keep-alive, a session the
// server no longer takes, a restart asked for), the host hears once that the
// session's link is gone, and onSessionConnected when a session is back. A
// session ended on purpose, or by the server's word, is not a loss.
void ConnectManager::linkLost()
{
    // exchange() tests and clears in one step, so of two threads reporting the same loss only one
    // notifies.
    if (m_linkUp.exchange(false))
        notify([](ConnectListener *listener) { listener->onSessionDisconnected(); });
}

void ConnectManager::onLoadServerFailed()
{
    // Done first, so a listener that reacts to onSessionFailed() finds neither a session nor an
    // attempt running and may call connect() again.
    disconnect();
    notify([](ConnectListener *listener) { listener->onSessionFailed(); });
}

void ConnectManager::onPackageLost()
{
    notify([](ConnectListener *listener) { listener->onSessionPackageLost(); });
}

void ConnectManager::onServerListChanged()
{
    notify([](ConnectListener *listener) { listener->onServerArrChanged(); });
}

void ConnectManager::onServerListFinished(int count)
{
    notify([count](ConnectListener *listener) { listener->onServerArrFinshed(count); });
}

void ConnectManager::setSession(const SignalSession &session)
{
    std::lock_guard<std::mutex> guard(m_recordLock);
    m_session = session;
}

SessionView ConnectManager::getSession()
{
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        if (!m_session.session_id.empty())
            return {m_session.session_id, m_session.session_token, std::string()};
    }
    log(__LINE__, "zorvi::ConnectManager::getSession", "ConnectManager:Please establish the connection first");
    return {};
}

void ConnectManager::addListener(ConnectListener *listener)
{
    ConnectManagerBase::addListener(listener);
}

void ConnectManager::removeListener(ConnectListener *listener)
{
    ConnectManagerBase::removeListener(listener);
}

void ConnectManager::clearListeners()
{
    ConnectManagerBase::clearListeners();
}

std::list<std::string> ConnectManager::getServerList()
{
    return m_servers.getServerList();
}

void ConnectManager::switchServer(const std::string &address)
{
    if (address.empty())
        return;
    m_servers.selectServer(address);
    useServer(address);
}

void ConnectManager::useServer(const std::string &address)
{
    // Lock order is m_useServerLock, then m_recordLock, which isLogin() and setSession() also
    // take. Code holding m_recordLock must not call this.
    std::lock_guard<std::mutex> guard(m_useServerLock);
    if (isLogin() && !address.empty()) {
        m_signals.StopService();
        // Emptied before linkLost(), so a listener told of the loss already sees isLogin() false.
        setSession(SignalSession());
        linkLost();
        m_connecting = true;
        startTransport(false);
    } else if (m_connecting) {
        std::lock_guard<std::mutex> records(m_recordLock);
        m_pendingServer = address;
    }
}

} // namespace zorvi
