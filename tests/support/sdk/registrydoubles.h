#pragma once

#include "sdkruntime.h"
#include "v3/listener/connectmanagerlistener.h"
#include "v3/listener/secretmanagerlisteners.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace sdktest {

// Stands in for every manager the signal manager reaches through the
// registry: records each inbound event as one line of text, in order, and
// answers the connection calls the keep-alive checks make.
class RegistryDoubles : public zorvi::SecretConnectManagerListener,
                        public zorvi::SecretUserManagerListener,
                        public zorvi::SecretChatManagerListener,
                        public zorvi::SecretRpcManagerListener,
                        public zorvi::SecretPkgManagerListener,
                        public zorvi::SecretStreamManagerListener,
                        public zorvi::SecretStatusManagerListener,
                        public zorvi::ConnectManagerListener
{
public:
    // Points the registry's entries 7 and 15-21 at this object.
    void fill(zorvi::ManagerRegistry &registry);

    std::vector<std::string> events() const;
    bool waitForEvents(size_t count, int timeoutMs = 30000) const;
    bool waitForEvent(const std::string &event, int count = 1, int timeoutMs = 30000) const;
    int count(const std::string &event) const;

    std::atomic<bool> login {false};
    std::atomic<bool> network {true};
    std::atomic<int> reconnects {0};

    // Inbound events.
    void onConnectStatusChanged(int serverType, int status, const std::string &ip, int port) override;
    void onConnectSuccess(int serverType, const zorvi::SignalSession &session) override;
    void onPackageLost() override;
    void onSessionOff() override;
    void onSecretUserIn(const zorvi::UserRecord &user) override;
    void onSecretUserOut(const std::string &sessionId) override;
    void onSecretUserChanged(const zorvi::UserOutRecord &user) override;
    void onSecretUserNum(int count) override;
    void onSecretUserDisconnect(const std::string &sessionId) override;
    void onSecretSelfDisconnect() override;
    void onSecretSelfConnect() override;
    void onSecretClearUsers() override;
    void onChatMessage(const zorvi::ChatPrivate &chat) override;
    void onRpcMessage(const zorvi::RpcPrivate &rpc) override;
    void clearHeldRpcs() override;
    void onPkgMessage(const std::string &body) override;
    void onSecretStreamCreate(const zorvi::StreamBean &stream) override;
    void onSecretStreamDestory(const zorvi::StreamBean &stream) override;
    void onSecretStreamChanged(const zorvi::Stream &stream) override;
    void onSecretStreamList(const std::list<zorvi::StreamBean> &streams) override;
    void onSecretStreamClear() override;
    void onSecretReconnect() override;
    void onSecretStatusAdd(const zorvi::StatusAddBean &status) override;
    void onSecretStatusDelete(const zorvi::StatusDeleteBean &status) override;
    void onSecretStatusChanged(const zorvi::StatusUpdateBean &status) override;

    // Connection calls.
    bool isLogin() override { return login; }
    bool isConnecting() override { return false; }
    void connect(const std::string &, const std::string &, zorvi::ReceiptListener *) override { }
    void disconnect() override { }
    void reconnectTcp() override { }
    bool checkHttp(const std::string &, const std::string &) override { return false; }
    void reconnectSignalTcp() override;
    void reGetServer() override { }
    void setNetworkIsConnect(bool) override { }
    bool isNetworkConnect() override { return network; }
    zorvi::SessionView getSession() override { return {}; }
    std::list<std::string> getServerList() override { return {}; }
    void switchServer(const std::string &) override { }

private:
    void record(const std::string &event);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

} // namespace sdktest
