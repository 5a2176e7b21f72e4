#pragma once

#include "http/managerhttp.h"
#include "util/backgroundwork.h"
#include "v3/listener/connectmanagerlistener.h"
#include "v3/listener/secretmanagerlisteners.h"
#include "v3/manager/connectmanagerbase.h"

#include <atomic>
#include <list>
#include <mutex>
#include <string>

namespace zorvi {

class DiagnosticsLog;
class SdkRuntime;
class ServerState;
class SignalManager;
struct ServerAddress;

// Owns the signalling session: hands the server list to the signal manager,
// follows what the transport reports, takes the server's acknowledgement as
// the session (over TCP once the session is subscribed over HTTP), rebuilds
// the link after losses, falls back from UDP to TCP and tells the host's
// connection listeners. Also judges the managers' failed replies (checkHttp).
class ConnectManager : public ConnectManagerBase, public ConnectManagerListener, public SecretConnectManagerListener
{
public:
    ConnectManager(SdkRuntime &runtime, SignalManager &signals, ServerState &servers, DiagnosticsLog &diagnostics);
    // Stops its work first; the product never destroys it.
    ~ConnectManager() override;
    // Ends the threads and requests it started, and starts none after: an
    // owner taking the managers down calls it before the signal manager goes.
    void stopWork();
    ConnectManager(const ConnectManager &) = delete;
    ConnectManager &operator=(const ConnectManager &) = delete;

    // Calls.
    bool isLogin() override;
    bool isConnecting() override;
    // The receipt hears onSuccess() once the session is established, onError()
    // at once when a connect is running or a session exists, and nothing when
    // the connection fails (the listeners hear onSessionFailed).
    void connect(const std::string &userId, const std::string &sessionExtend, ReceiptListener *receipt) override;
    void disconnect() override;
    void reconnectTcp() override;
    bool checkHttp(const std::string &replyBody, const std::string &sessionToken) override;
    void reconnectSignalTcp() override;
    void reGetServer() override;
    void setNetworkIsConnect(bool connected) override;
    bool isNetworkConnect() override;
    SessionView getSession() override;
    void addListener(ConnectListener *listener) override;
    void removeListener(ConnectListener *listener) override;
    void clearListeners() override;
    std::list<std::string> getServerList() override;
    void switchServer(const std::string &address) override;

    // Events.
    void onConnectStatusChanged(int serverType, int status, const std::string &ip, int port) override;
    void onConnectSuccess(int serverType, const SignalSession &ack) override;
    void onPackageLost() override;
    void onServerListChanged() override;
    void onSessionOff() override;
    void onLoadServerFailed() override;
    void onServerListFinished(int count) override;

private:
    class LoadListener;

    void log(int line, const char *function, const std::string &msg);
    void handOverServers(const char *function);
    void startTransport(bool alwaysTcp);
    void onConnected(int serverType);
    void onDisconnected();
    void sendLoginFrame(int serverType);
    void subscribe(const std::string &url, const std::string &body, const SignalSession &ack);
    void sessionUp(const SignalSession &ack, const char *function);
    void changeToTcp();
    void linkLost();
    void useServer(const std::string &address);
    void setSession(const SignalSession &session);
    std::string clientId();

    SdkRuntime &m_runtime;
    SignalManager &m_signals;
    ServerState &m_servers;
    DiagnosticsLog &m_diagnostics;
    ManagerHttp m_http;

    std::atomic<bool> m_connecting {false};
    std::atomic<bool> m_firstConnect {true};
    std::atomic<bool> m_serversLoaded {false};
    std::atomic<bool> m_networkConnected {true};
    std::atomic<bool> m_reconnectPending {false};
    std::atomic<bool> m_sessionOff {false};
    std::atomic<bool> m_udpSessionUp {false};
    // A session was made and its loss not yet told.
    std::atomic<bool> m_linkUp {false};
    // 0 once a transport connected, -1 while reconnectTcp rebuilds the link:
    // a loss it causes is no loss of the user's.
    std::atomic<int> m_lossMark {0};

    // The session and login records of the base, the client id, the pending
    // server and the connect receipt.
    std::mutex m_recordLock;
    std::string m_clientId;
    std::string m_pendingServer;
    ReceiptListener *m_connectReceipt = nullptr;

    std::mutex m_useServerLock;
    BackgroundWork m_work;
};

} // namespace zorvi
