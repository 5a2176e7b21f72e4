#pragma once

#include "http/managerhttp.h"
#include "util/backgroundwork.h"
#include "util/threadpool.h"
#include "v3/manager/chatmanagerbase.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace zorvi {

class DiagnosticsLog;
class ReceiptListener;
class ServerState;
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

// Carries remote calls between the members of a room as HTTP requests: runs
// them one at a time in commit order, reports each to its receipt, tries a
// failed one again while its kind's count of tries lasts, and hands a call
// back when the user left the room meanwhile.
class RpcManager : public RpcManagerBase
{
public:
    RpcManager(ManagerRegistry &registry, ServerState &servers, DiagnosticsLog &diagnostics, RpcResend *resend);
    // Waits for its requests and retries; the product never destroys it.
    ~RpcManager();
    RpcManager(const RpcManager &) = delete;
    RpcManager &operator=(const RpcManager &) = delete;

    // Runs the task on the first pool.
    void commit(RpcTask task);

    // Keys of snapshots whose removal was asked for and not yet confirmed,
    // and of broadcasts stored under a key and not yet confirmed; each key
    // once.
    void addRemovedSnapshotKey(const std::string &key);
    void addStoredSnapshotKey(const std::string &key);
    std::list<std::string> getRemovedSnapshotKeys();
    std::list<std::string> getStoredSnapshotKeys();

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

    ManagerRegistry &m_registry;
    ManagerHttp m_http;
    RpcResend *m_resend;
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
