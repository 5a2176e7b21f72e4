#pragma once

#include "eventrecorder.h"
#include "sdkruntime.h"
#include "v3/listener/connectmanagerlistener.h"
#include "v3/listener/secretmanagerlisteners.h"
#include "v3/listener/statusmanagerlistener.h"
#include "v3/listener/streammanagerlistener.h"
#include "v3/listener/usermanagerlistener.h"

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sdktest {

// Stands in for every manager the signal manager reaches through the
// registry: records each inbound event as one line of text, in order, and
// answers the connection calls the keep-alive checks make and the user
// manager's calls the other managers make.
class RegistryDoubles : public EventRecorder,
                        public zorvi::UserManagerListener,
                        public zorvi::SecretConnectManagerListener,
                        public zorvi::SecretUserManagerListener,
                        public zorvi::SecretChatManagerListener,
                        public zorvi::SecretRpcManagerListener,
                        public zorvi::SecretPkgManagerListener,
                        public zorvi::SecretStreamManagerListener,
                        public zorvi::SecretStatusManagerListener,
                        public zorvi::ConnectManagerListener,
                        public zorvi::StreamManagerListener,
                        public zorvi::StatusManagerListener
{
public:
    // Points the registry's entries 7, 8, 12, 13 and 15-21 at this object.
    void fill(zorvi::ManagerRegistry &registry);

    std::atomic<bool> loggedIn {false};
    std::atomic<bool> connecting {false};
    std::atomic<bool> network {true};
    std::atomic<int> reconnects {0};
    // What the user manager's calls answer.
    std::atomic<bool> joined {true};
    std::atomic<bool> rejoinWanted {false};
    // Members of the room by session id.
    void addMember(const zorvi::User &user);
    // The next hasUser() answers from the members as they were when it was
    // asked, while meanwhile, on another thread, `user` arrives and is handed
    // to every get-user listener: an arrival racing with a manager's check.
    // The answer waits a little for that hand-off, never for long: a manager
    // that checks under its own lock keeps the hand-off waiting until then.
    void arriveDuringNextCheck(const zorvi::User &user);
    // Waits until every such arrival has been handed over: the listeners it
    // calls must outlive it.
    void finishArrivals();
    std::vector<zorvi::GetUserListener *> getUserListeners() const;

    // Inbound events.
    void onConnectStatusChanged(int serverType, int status, const std::string &ip, int port) override;
    void onConnectSuccess(int serverType, const zorvi::SignalSession &session) override;
    void onPackageLost() override;
    void onSessionOff() override;
    // Server discovery's reports: "servers changed", "servers fetch failed",
    // "servers finished <n>".
    void onServerListChanged() override;
    void onLoadServerFailed() override;
    void onServerListFinished(int count) override;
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

    // User manager calls; the ones other managers make are recorded.
    std::list<zorvi::User> getUserList() override { return {}; }
    zorvi::User getSelfUser() override { return selfUser(); }
    void setSelfUser(const zorvi::User &user) override;
    zorvi::User selfUser() const;
    zorvi::User getUser(const std::string &sessionId) override;
    bool hasUser(const std::string &sessionId) override;
    void getNetUser(const std::string &sessionId) override;
    void getUsers(zorvi::ReceiptListener *) override { record("get users"); }
    bool isJoined() override { return joined; }
    bool isRejoinWanted() override { return rejoinWanted; }
    bool isTimerRunning() override { return false; }
    void rejoin() override;
    // Recorded as "join <room> <user extend>" and "leave".
    void login(const std::string &roomId, const std::string &userExtend, zorvi::ReceiptListener *) override;
    void login(const std::string &roomId, const std::string &userExtend) override;
    void logout(zorvi::ReceiptListener *) override { record("leave"); }
    void logout() override { record("leave"); }
    void update(const std::string &, const std::string &, zorvi::ReceiptListener *) override { }
    void update(const std::string &, zorvi::ReceiptListener *) override { }
    void addGetUserListener(zorvi::GetUserListener *listener) override;
    void addListener(zorvi::UserListener *listener) override;
    void removeListener(zorvi::UserListener *listener) override;
    std::vector<zorvi::UserListener *> userListeners() const;
    void notifyLoginConnect() override;
    void resetRoom() override;

    // Connection calls.
    bool isLogin() override { return loggedIn; }
    bool isConnecting() override { return connecting; }
    // Recorded as "connect <user id>"; the receipt is kept.
    void connect(const std::string &userId, const std::string &, zorvi::ReceiptListener *receipt) override;
    zorvi::ReceiptListener *connectReceipt() const;
    void disconnect() override { record("disconnect"); }
    void reconnectTcp() override { record("reconnect tcp"); }
    // Recorded as "check http <reply> <token>".
    bool checkHttp(const std::string &reply, const std::string &sessionToken) override;
    void reconnectSignalTcp() override;
    void reGetServer() override { record("reget server"); }
    void setNetworkIsConnect(bool) override { }
    bool isNetworkConnect() override { return network; }
    zorvi::SessionView getSession() override;
    zorvi::SessionView sessionIfAny() override { return getSession(); }
    void setSession(const std::string &sessionId, const std::string &sessionToken);
    std::list<std::string> getServerList() override { return {}; }
    void switchServer(const std::string &) override { }

    // Stream and status calls, recorded as "<call> <text>": "send stream",
    // "stop stream", "update stream", "send rtmp", "stop rtmp", "update rtmp",
    // "media ids <json> <count>", "streams cleared", "push status <tag> <extend>",
    // "delete status", "update status <id> <extend>".
    void sendStream(const std::string &json, zorvi::ReceiptListener *) override { record("send stream " + json); }
    void sendStream(const std::string &json) override { record("send stream " + json); }
    void sendOwnStream(const std::string &json, zorvi::ReceiptListener *) override
    {
        record("send own stream " + json);
    }
    void stopStream(const std::string &json, zorvi::ReceiptListener *) override { record("stop stream " + json); }
    void stopStream(const std::string &json) override { record("stop stream " + json); }
    void updateStream(const std::string &json, zorvi::ReceiptListener *) override { record("update stream " + json); }
    void sendRtmp(const std::string &json, zorvi::ReceiptListener *) override { record("send rtmp " + json); }
    void stopRtmp(const std::string &json, zorvi::ReceiptListener *) override { record("stop rtmp " + json); }
    void updateRtmp(const std::string &json, zorvi::ReceiptListener *) override { record("update rtmp " + json); }
    std::list<zorvi::Stream> getStreams() override { return {}; }
    void clearStreams() override { record("streams cleared"); }
    void putStream(const zorvi::Stream &) override { }
    void getMediaIs(const std::string &json, int count) override
    {
        record("media ids " + json + " " + std::to_string(count));
    }
    std::list<zorvi::Status> getStatusList(const std::string &) override { return {}; }
    void pushStatus(const std::string &tag, const std::string &extend, zorvi::ReceiptListener *) override
    {
        record("push status " + tag + " " + extend);
    }
    void pushStatus(const std::string &tag, const std::string &extend) override
    {
        record("push status " + tag + " " + extend);
    }
    void deleteStatus(const std::string &id, zorvi::ReceiptListener *) override { record("delete status " + id); }
    void deleteStatus(const std::string &id) override { record("delete status " + id); }
    void updateStatus(const std::string &id, const std::string &extend, zorvi::ReceiptListener *) override
    {
        record("update status " + id + " " + extend);
    }

private:
    mutable std::mutex m_lock;
    std::map<std::string, zorvi::User> m_members;
    std::optional<zorvi::User> m_arriving;
    std::vector<std::future<void>> m_arrivals; // joined when the doubles go
    zorvi::SessionView m_session;
    std::vector<zorvi::GetUserListener *> m_getUserListeners;
    std::vector<zorvi::UserListener *> m_userListeners;
    zorvi::User m_self;
    zorvi::ReceiptListener *m_connectReceipt = nullptr;
};

} // namespace sdktest
