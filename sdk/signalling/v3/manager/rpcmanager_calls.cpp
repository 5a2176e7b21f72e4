// The remote-call manager's public calls, the gate that holds calls made
// outside the room, and the receiving side.
#include "v3/manager/rpcmanager.h"

#include "sdkruntime.h"
#include "signal/signalframe.h"
#include "signal/signalmanager.h"
#include "util/sdkjson.h"
#include "util/secretmask.h"
#include "v3/entity/signalbodies.h"
#include "v3/listener/usermanagerlistener.h"

#include "vqmediasdk/receiptlistener.h"
#include "vqmediasdk/rpclistener.h"

namespace zorvi {

namespace {

const char *const rpcmanagerCallsLog = "rpcmanager";
const char *const broadcastName = "zorvi::RpcManager::sendPrivateBroadcastRpc";
const char *const unicastName = "zorvi::RpcManager::sendPrivateUnicastRpc";
const char *const tcpBroadcastName = "zorvi::RpcManager::sendPrivateTcpBroadcastRpc";
const char *const tcpUnicastName = "zorvi::RpcManager::sendPrivateTcpUnicastRpc";
const char *const sessionName = "zorvi::RpcManager::sendUnicastSessionRpc";
const char *const snapshotName = "zorvi::RpcManager::removePrivateSnapshot";
// Once the room is joined a held call waits this long more, so the join's
// own work goes first.
const int joinSettleMs = 200;
// The poll notices a join up to about 20 ms late, so a waiting call goes on roughly 200 to 220 ms
// after the join.
const int joinPollMs = 20;

} // namespace

// A call made outside the room passes here twice. The first time, with retry false, again is
// posted to the second pool and the caller returns at once. There again repeats the same send with
// retry true, and that pass blocks until the room is joined. On false the caller must return
// without sending; on the other paths again is not used.
bool RpcManager::passGate(const char *function, std::function<void()> again, bool retry, bool logRetry)
{
    if (!inRoom()) {
        if (!retry) {
            logLine(rpcmanagerCallsLog, __LINE__, function, "RpcManager:Please login to the room first");
            // One thread serves this pool, so held calls keep their order: the first waits for the
            // join and those behind it wait for the first.
            m_waiting.post(m_work.track(std::move(again)));
            return false;
        }
        logLine(rpcmanagerCallsLog, __LINE__, function, "RpcManager:failed waite connect");
        // A shutdown ends the wait: the call is dropped unsent.
        while (!inRoom()) {
            if (!m_work.sleepFor(joinPollMs))
                return false;
        }
        // Only a call that found the room closed pays this pause. Calls queued behind it find the
        // room joined and go straight on.
        if (!m_work.sleepFor(joinSettleMs))
            return false;
    }
    // The socket sends pass logRetry as false and leave this line out.
    if (retry && logRetry)
        logLine(rpcmanagerCallsLog, __LINE__, function, "RpcManager:failed retry");
    return true;
}

Json::Value RpcManager::callBody(const std::string &message, int64_t type, int delay) const
{
    Json::Value body(Json::objectValue);
    body["message"] = message;
    // The cast picks one overload of the JSON value; where int64_t and Json::Int64 are different
    // types, plain assignment could be ambiguous.
    body["type"] = Json::Int64(type);
    body["delay"] = delay;
    return body;
}

// Expects a body without a token and a call that has passed its room check. The call is kept
// beside the finished text because a retry starts from the arguments again.
void RpcManager::postTask(RpcTaskKind kind, RpcCall call, Json::Value body, bool keyRegistered)
{
    RpcTask task;
    task.kind = kind;
    // Read once, so the token kept in the task is the very one in the body, which a refusal later
    // passes on with the reply.
    task.sessionToken = m_http.sessionToken();
    body["session_token"] = task.sessionToken;
    task.body = jsonToText(body);
    task.call = std::move(call);
    task.keyRegistered = keyRegistered;
    // These bodies carry the session token, so the text goes through maskSecrets before it is
    // logged.
    if (kind == RpcTaskKind::Unicast || kind == RpcTaskKind::SessionUnicast)
        logLine(rpcmanagerCallsLog, __LINE__, kind == RpcTaskKind::Unicast ? unicastName : sessionName,
                "RpcManager:sendUnicastRpc" + maskSecrets(task.body));
    commit(std::move(task));
}

// A frame gets one attempt and no task. The receipt hears before this returns, on the calling
// thread, and success means only that sendFrame gave 0, not that the receiver has the call.
void RpcManager::sendFrame(uint8_t type, const Json::Value &body, ReceiptListener *receipt)
{
    const std::string frame = SignalFrame::build(type, jsonToText(body));
    // Without a signal manager the result is -1, so the receipt gets an error.
    const int result
        = m_signals ? m_signals->sendFrame(frame.data(), int(frame.size()), 1, m_signals->nextMsgId()) : -1;
    if (!receipt)
        return;
    if (result == 0)
        receipt->onSuccess();
    else
        receipt->onError();
}

void RpcManager::sendPrivateBroadcastRpc(const std::string &message, const std::string &key, int64_t type, int delay,
                                         ReceiptListener *receipt, bool retry)
{
    // Registered before the gate, so a broadcast still waiting for the room is already among the
    // stored keys. An empty key means that no snapshot is kept.
    if (!key.empty())
        addStoredSnapshotKey(key);
    // The lambda copies the texts, since the caller's references may be gone when it runs. The
    // receipt is copied as a bare pointer and must live until the outcome.
    if (!passGate(
            broadcastName,
            [this, message, key, type, delay, receipt] {
                sendPrivateBroadcastRpc(message, key, type, delay, receipt, true);
            },
            retry, true))
        return;
    Json::Value body = callBody(message, type, delay);
    if (!key.empty())
        body["snapshot"] = key;
    // The braces fill RpcCall by position: message, key, type, delay, receiver, receipt, retry. A
    // field added in the middle of the struct shifts the values here and in the other sends.
    postTask(RpcTaskKind::Broadcast, {message, key, type, delay, std::string(), receipt, retry}, std::move(body),
             !key.empty());
}

// Takes the broadcast's path through gate and task, but with no key there is no list to update
// before or after.
void RpcManager::sendPrivateUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver,
                                       ReceiptListener *receipt, bool retry)
{
    if (!passGate(
            unicastName,
            [this, message, type, delay, receiver, receipt] {
                sendPrivateUnicastRpc(message, type, delay, receiver, receipt, true);
            },
            retry, true))
        return;
    Json::Value body = callBody(message, type, delay);
    // The receiver is given as a session id, the same kind of id that incoming calls carry as
    // their sender.
    body["to_session_id"] = receiver;
    postTask(RpcTaskKind::Unicast, {message, std::string(), type, delay, receiver, receipt, retry}, std::move(body));
}

// Shares the gate with the HTTP sends but not their tries: once through, the frame is sent once
// and its result is final.
void RpcManager::sendPrivateTcpBroadcastRpc(const std::string &message, int64_t type, int delay,
                                            ReceiptListener *receipt, bool retry)
{
    if (!passGate(
            tcpBroadcastName,
            [this, message, type, delay, receipt] { sendPrivateTcpBroadcastRpc(message, type, delay, receipt, true); },
            retry, false))
        return;
    Json::Value body = callBody(message, type, delay);
    // Read after the gate, because a held call may wait through a join and the token from before
    // could be out of date.
    body["session_token"] = m_http.sessionToken();
    sendFrame(MsgBroadcastRpc, body, receipt);
}

// If a shutdown ends the wait at the gate, no frame is built and the receipt hears nothing.
void RpcManager::sendPrivateTcpUnicastRpc(const std::string &message, int64_t type, int delay,
                                          const std::string &receiver, ReceiptListener *receipt, bool retry)
{
    if (!passGate(
            tcpUnicastName,
            [this, message, type, delay, receiver, receipt] {
                sendPrivateTcpUnicastRpc(message, type, delay, receiver, receipt, true);
            },
            retry, false))
        return;
    Json::Value body = callBody(message, type, delay);
    body["to_session_id"] = receiver;
    body["session_token"] = m_http.sessionToken();
    sendFrame(MsgUnicastRpc, body, receipt);
}

void RpcManager::removePrivateSnapshot(const std::string &key, ReceiptListener *receipt, bool retry)
{
    // Listed at once, even while the call is held outside the room, and again on each resend,
    // where addOnce keeps it single.
    addRemovedSnapshotKey(key);
    if (!passGate(
            snapshotName, [this, key, receipt] { removePrivateSnapshot(key, receipt, true); }, retry, true))
        return;
    // Removal needs only the key and the token that postTask adds, so callBody is not used; the
    // message, type and delay in the kept call are fillers.
    Json::Value body(Json::objectValue);
    body["snapshot"] = key;
    postTask(RpcTaskKind::SnapshotRemoval, {std::string(), key, 0, 0, std::string(), receipt, retry}, std::move(body));
}

// The public sends start with retry false, so outside the room they return at once and the call
// waits on the second pool.
void RpcManager::sendBroadcastRpc(const std::string &message, const std::string &snapshotKey, int64_t type, int delay,
                                  ReceiptListener *listener)
{
    sendPrivateBroadcastRpc(message, snapshotKey, type, delay, listener, false);
}

void RpcManager::sendBroadcastRpc(const std::string &message, int64_t type, int delay, ReceiptListener *listener)
{
    // The empty key makes this a broadcast without a snapshot.
    sendBroadcastRpc(message, std::string(), type, delay, listener);
}

void RpcManager::sendBroadcastRpc(const std::string &message, int64_t type, int delay)
{
    sendBroadcastRpc(message, type, delay, nullptr);
}

void RpcManager::sendTcpBroadcastRpc(const std::string &message, int64_t type, int delay, ReceiptListener *listener)
{
    sendPrivateTcpBroadcastRpc(message, type, delay, listener, false);
}

void RpcManager::sendTcpBroadcastRpc(const std::string &message, int64_t type, int delay)
{
    sendTcpBroadcastRpc(message, type, delay, nullptr);
}

void RpcManager::removeSnapshot(const std::string &key, ReceiptListener *listener)
{
    removePrivateSnapshot(key, listener, false);
}

void RpcManager::sendUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver,
                                ReceiptListener *listener)
{
    sendPrivateUnicastRpc(message, type, delay, receiver, listener, false);
}

void RpcManager::sendUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver)
{
    sendUnicastRpc(message, type, delay, receiver, nullptr);
}

void RpcManager::sendTcpUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver,
                                   ReceiptListener *listener)
{
    sendPrivateTcpUnicastRpc(message, type, delay, receiver, listener, false);
}

void RpcManager::sendTcpUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver)
{
    sendTcpUnicastRpc(message, type, delay, receiver, nullptr);
}

// The one send that skips the gate: outside the room the call is dropped with a log line, and the
// listener hears nothing.
void RpcManager::sendUnicastSessionRpc(const std::string &message, int64_t type, int delay, const std::string &receiver,
                                       ReceiptListener *listener)
{
    if (!inRoom()) {
        logLine(rpcmanagerCallsLog, __LINE__, sessionName, "RpcManager:Please login to the room first");
        return;
    }
    Json::Value body = callBody(message, type, delay);
    body["to_session_id"] = receiver;
    postTask(RpcTaskKind::SessionUnicast, {message, std::string(), type, delay, receiver, listener, false},
             std::move(body));
}

std::list<Rpc> RpcManager::getHeldRpcs()
{
    // The lock covers the copy into the return value, so the caller gets a list of its own.
    std::lock_guard<std::mutex> guard(m_heldLock);
    return m_records;
}

void RpcManager::clearHeldRpcs()
{
    std::lock_guard<std::mutex> guard(m_heldLock);
    m_records.clear();
    // A member record that arrives later finds no entry and delivers nothing. The sender's next
    // call opens a new entry and asks for the record again.
    m_held.clear();
}

void RpcManager::addListener(RpcListener *listener)
{
    RpcManagerBase::addListener(listener);
}

void RpcManager::removeListener(RpcListener *listener)
{
    RpcManagerBase::removeListener(listener);
}

void RpcManager::clearListeners()
{
    RpcManagerBase::clearListeners();
}

// The lambda refers to rpc without copying it, so it must not outlive this call. onGetUser comes
// here holding m_heldLock and onRpcMessage without it, which is why the listener list's lock must
// come second.
void RpcManager::deliver(const Rpc &rpc)
{
    notify([&rpc](RpcListener *listener) { listener->onRpcReceive(rpc); });
}

void RpcManager::onRpcMessage(const RpcPrivate &record)
{
    Rpc rpc = rpcFromPrivate(record);
    const std::string &sender = record.send_session_id;
    UserManagerListener *users = m_registry.userCalls;
    // With no sender there is no member record to wait for, so the call goes out with what the
    // message itself held.
    if (sender.empty()) {
        deliver(rpc);
        return;
    }
    // Looked for under the lock the sender's arrival takes too, so a sender
    // that arrives meanwhile finds the call held.
    std::unique_lock<std::mutex> guard(m_heldLock);
    if (users && users->hasUser(sender)) {
        // Released first, so the user lookup and the listeners run without the lock.
        guard.unlock();
        rpc = users->getUser(sender);
        deliver(rpc);
        return;
    }
    // An entry means the record has been asked for already. Three calls from one unknown sender
    // make one entry of three calls and a single fetch.
    auto found = m_held.find(sender);
    if (found != m_held.end()) {
        found->second.push_back(std::move(rpc));
        return;
    }
    // The lock is still held during getNetUser, and onGetUser takes the same non-recursive mutex.
    // The answer must therefore not come on this thread before getNetUser returns; on another
    // thread it waits and then finds the call.
    m_held[sender].push_back(std::move(rpc));
    if (users)
        users->getNetUser(sender);
}

void RpcManager::onGetUser(const User &user)
{
    std::lock_guard<std::mutex> guard(m_heldLock);
    auto found = m_held.find(user.getSession_id());
    // Normal for a member whom no call is waiting for.
    if (found == m_held.end())
        return;
    // Taken out of the map before delivery, so a second arrival of the same member cannot deliver
    // these calls again.
    std::vector<Rpc> held = std::move(found->second);
    m_held.erase(found);
    // The calls go out in the order they came. The lock is held throughout, so a call from a named
    // sender that comes in meanwhile is handled after them.
    for (Rpc &rpc : held) {
        rpc = user;
        deliver(rpc);
    }
}

// Each listener gets the whole map in one call; snapshots are passed on without a sender lookup
// and are not held.
void RpcManager::onSnapshots(const std::map<std::string, Rpc> &snapshots)
{
    notify([&snapshots](RpcListener *listener) { listener->onSnapshotReceive(snapshots); });
}

} // namespace zorvi
