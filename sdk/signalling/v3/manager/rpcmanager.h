#pragma once

#include "http/managerhttp.h"
#include "util/backgroundwork.h"
#include "util/threadpool.h"
#include "v3/listener/rpcmanagerlistener.h"
#include "v3/listener/secretmanagerlisteners.h"
#include "v3/manager/chatmanagerbase.h"

#include <json/value.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zorvi {

class DiagnosticsLog;
class ReceiptListener;
class ServerState;
class SignalManager;
struct ManagerRegistry;

enum class RpcTaskKind { Broadcast, Unicast, SnapshotRemoval, SessionUnicast };

// The arguments of a public send, as a task keeps them to call it again.
struct RpcCall
{
    std::string message;
    std::string key; // the broadcast's snapshot key, or the snapshot to remove
    int64_t type = 0;
    int delay = 0;
    std::string receiver;
    ReceiptListener *receipt = nullptr;
    bool retry = false;
};

// One HTTP request of the remote-call manager, built by a public send.
struct RpcTask
{
    RpcTaskKind kind = RpcTaskKind::Broadcast;
    RpcCall call;
    std::string body;
    std::string sessionToken; // the one the body carries
    bool keyRegistered = false; // the broadcast's key waits in the stored list
};

// The public sends the tasks call again: after a pause when a request failed
// (with the call's own retry flag), and on the second pool when the user has
// left the room (with retry set).
class RpcResend
{
public:
    virtual ~RpcResend() = default;
    virtual void sendPrivateBroadcastRpc(const std::string &message, const std::string &key, int64_t type, int delay,
                                         ReceiptListener *receipt, bool retry)
        = 0;
    virtual void sendPrivateUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver,
                                       ReceiptListener *receipt, bool retry)
        = 0;
    virtual void removePrivateSnapshot(const std::string &key, ReceiptListener *receipt, bool retry) = 0;
};

// Carries remote calls between the members of a room, as HTTP requests or
// socket frames: runs the requests one at a time in commit order, reports
// each to its receipt, tries a failed one again while its kind's count of
// tries lasts, and holds a call made outside the room until the room is
// joined. Received calls reach the listeners with their sender's member
// record; a call from a member not yet known waits for that record.
class RpcManager : public RpcManagerBase,
                   public RpcManagerListener,
                   public SecretRpcManagerListener,
                   public GetUserListener,
                   public RpcResend
{
public:
    // The product's manager: it sends frames through signals, calls itself
    // again for retries and registers with the user manager for fetched
    // members.
    RpcManager(ManagerRegistry &registry, ServerState &servers, DiagnosticsLog &diagnostics, SignalManager &signals);
    // The requests alone, calling resend for retries (tests of the tasks).
    RpcManager(ManagerRegistry &registry, ServerState &servers, DiagnosticsLog &diagnostics, RpcResend *resend);
    // Waits for its requests and retries, and ends calls still waiting for
    // the room; the product never destroys it.
    ~RpcManager() override;
    RpcManager(const RpcManager &) = delete;
    RpcManager &operator=(const RpcManager &) = delete;

    // rpcmanager_calls.cpp: the public calls, the join gate and the
    // receiving side.
    std::list<Rpc> getHeldRpcs() override;
    // Also drops the calls held for members that never arrived.
    void clearHeldRpcs() override;
    void sendBroadcastRpc(const std::string &message, const std::string &snapshotKey, int64_t type, int delay,
                          ReceiptListener *listener) override;
    void sendBroadcastRpc(const std::string &message, int64_t type, int delay, ReceiptListener *listener) override;
    void sendBroadcastRpc(const std::string &message, int64_t type, int delay) override;
    void sendTcpBroadcastRpc(const std::string &message, int64_t type, int delay, ReceiptListener *listener) override;
    void sendTcpBroadcastRpc(const std::string &message, int64_t type, int delay) override;
    void removeSnapshot(const std::string &key, ReceiptListener *listener) override;
    void sendUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver,
                        ReceiptListener *listener) override;
    void sendUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver) override;
    void sendTcpUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver,
                           ReceiptListener *listener) override;
    void sendTcpUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver) override;
    void sendUnicastSessionRpc(const std::string &message, int64_t type, int delay, const std::string &receiver,
                               ReceiptListener *listener) override;
    void addListener(RpcListener *listener) override;
    void removeListener(RpcListener *listener) override;
    void clearListeners() override;

    void sendPrivateBroadcastRpc(const std::string &message, const std::string &key, int64_t type, int delay,
                                 ReceiptListener *receipt, bool retry) override;
    void sendPrivateUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver,
                               ReceiptListener *receipt, bool retry) override;
    void sendPrivateTcpBroadcastRpc(const std::string &message, int64_t type, int delay, ReceiptListener *receipt,
                                    bool retry);
    void sendPrivateTcpUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver,
                                  ReceiptListener *receipt, bool retry);
    void removePrivateSnapshot(const std::string &key, ReceiptListener *receipt, bool retry) override;

    void onRpcMessage(const RpcPrivate &record) override;
    void onSnapshots(const std::map<std::string, Rpc> &snapshots) override;
    void onGetUser(const User &user) override;

    // Runs the task on the first pool.
    void commit(RpcTask task);

    // Keys of snapshots whose removal was asked for and not yet confirmed,
    // and of broadcasts stored under a key and not yet confirmed; each key
    // once.
    void addRemovedSnapshotKey(const std::string &key);
    void addStoredSnapshotKey(const std::string &key);
    std::list<std::string> getRemovedSnapshotKeys() override;
    std::list<std::string> getStoredSnapshotKeys() override;

    // Tries left before a failing request of that kind reports (4 after any
    // reply of the kind).
    int triesLeft(RpcTaskKind kind) const;

    void stopWork();

private:
    void run(const RpcTask &task);
    void succeeded(const RpcTask &task);
    void failed(const RpcTask &task, const std::string &url, const HttpResult &result);
    void handBack(RpcTaskKind kind, RpcCall call);
    void resend(RpcTaskKind kind, const RpcCall &call);
    bool inRoom() const;
    // The join gate: false when the call went to wait for the room (or the
    // manager stops meanwhile); true when it goes on now.
    bool passGate(const char *function, std::function<void()> again, bool retry, bool logRetry);
    Json::Value callBody(const std::string &message, int64_t type, int delay) const;
    void postTask(RpcTaskKind kind, RpcCall call, Json::Value body, bool keyRegistered = false);
    void sendFrame(uint8_t type, const Json::Value &body, ReceiptListener *receipt);
    void deliver(const Rpc &rpc);

    ManagerRegistry &m_registry;
    ManagerHttp m_http;
    RpcResend *m_resend;
    SignalManager *m_signals = nullptr;
    std::mutex m_heldLock; // guards m_held; taken before the listener list's lock
    std::map<std::string, std::vector<Rpc>> m_held;
    std::mutex m_removedLock;
    std::list<std::string> m_removedKeys;
    std::mutex m_storedLock;
    std::list<std::string> m_storedKeys;
    // Shared by all calls of a kind; the session unicast has none.
    std::array<std::atomic<int>, 3> m_tries;
    BackgroundWork m_work;
    ThreadPool m_tasks {1};
    ThreadPool m_waiting {1}; // calls handed back to wait for the room
};

} // namespace zorvi
