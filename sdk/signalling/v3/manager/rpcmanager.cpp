/*
 * Runs the HTTP side of remote calls. commit queues a task on a one-thread pool, run posts it, and
 * the outcome goes to succeeded, to failed or to the refusal branch in run. A retry does not post
 * the old body again: resend goes back through the public send, which passes the room gate and
 * builds a new task with the session token of that moment. The counts of tries are shared by all
 * calls of a kind, and the two key lists have a lock each. stopWork has to finish before the
 * object goes, since queued jobs and retry threads use it.
 */
#include "v3/manager/rpcmanager.h"

#include "sdkconfig.h"
#include "sdkruntime.h"
#include "v3/listener/usermanagerlistener.h"
#include "v3/manager/replycheck.h"

#include "vqmediasdk/receiptlistener.h"

#include <algorithm>

namespace zorvi {

namespace {

const char *const rpcmanagerLog = "rpcmanager";
// The failure that brings the count to 0 is the one reported: from 4, failures leave 3, 2 and 1
// and are tried again, and the fourth leaves 0.
const int fullTries = 4;

// How the four tasks differ.
struct Rules
{
    const char *function; // the public send that commits the task
    const char *path;
    unsigned traceType;
    const char *successText;
    const char *refusedText; // an error reply
    bool refusalHasReply; // the receipt and the log line get the reply
    const char *failedText; // a failed request
    bool counted; // tried again while its kind's tries last
};

// The rules are function statics, so the returned reference stays valid for as long as a task
// needs it. SessionUnicast leaves the switch by break, which gives the function a return on every
// path.
const Rules &rulesOf(RpcTaskKind kind)
{
    static const Rules broadcast {"zorvi::RpcManager::sendPrivateBroadcastRpc",
                                  "room/rpc/broadcast.do",
                                  1009,
                                  "RpcManager:The broadcast RPC was successful",
                                  "RpcManager:The broadcast RPC failed",
                                  true,
                                  "RpcManager:The broadcast RPC failed",
                                  true};
    static const Rules unicast {"zorvi::RpcManager::sendPrivateUnicastRpc",
                                "room/rpc/unicast.do",
                                1007,
                                "RpcManager:The sendUnicastRpc RPC was successful",
                                "RpcManager:The sendUnicastRpc message failed",
                                false,
                                "RpcManager:sendUnicastRpc failed",
                                true};
    static const Rules snapshot {"zorvi::RpcManager::removePrivateSnapshot",
                                 "room/snapshot/delete.do",
                                 1010,
                                 "RpcManager:removeSnapshot was successful",
                                 "RpcManager:removeSnapshot failed",
                                 true,
                                 "RpcManager:removeSnapshot failed",
                                 true};
    static const Rules session {"zorvi::RpcManager::sendUnicastSessionRpc",
                                "session/rpc/unicast.do",
                                1008,
                                "RpcManager:The sendUnicastRpc RPC was successful",
                                "RpcManager:The sendUnicastRpc message failed",
                                false,
                                "RpcManager:The sendUnicastRpc message failed",
                                false};
    switch (kind) {
    case RpcTaskKind::Broadcast:
        return broadcast;
    case RpcTaskKind::Unicast:
        return unicast;
    case RpcTaskKind::SnapshotRemoval:
        return snapshot;
    case RpcTaskKind::SessionUnicast:
        break;
    }
    return session;
}

// A resent call registers its key again, so the search is what keeps a key from piling up with
// each retry.
void addOnce(std::mutex &lock, std::list<std::string> &keys, const std::string &key)
{
    std::lock_guard<std::mutex> guard(lock);
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
        keys.push_back(key);
}

// The copy is made while the lock is held, so the caller can walk its list while tasks change the
// original.
std::list<std::string> copyOf(std::mutex &lock, const std::list<std::string> &keys)
{
    std::lock_guard<std::mutex> guard(lock);
    return keys;
}

} // namespace

// resend may be null; failed calls are then dropped when their retry comes due.
RpcManager::RpcManager(ManagerRegistry &registry, ServerState &servers, DiagnosticsLog &diagnostics, RpcResend *resend)
    : m_registry(registry)
    , m_http(registry, servers, diagnostics)
    , m_resend(resend)
{
    for (std::atomic<int> &tries : m_tries)
        tries = fullTries;
}

// Only the address of the unfinished object is passed on here; it is first called through when a
// task needs a retry.
RpcManager::RpcManager(ManagerRegistry &registry, ServerState &servers, DiagnosticsLog &diagnostics,
                       SignalManager &signals)
    : RpcManager(registry, servers, diagnostics, static_cast<RpcResend *>(this))
{
    // Set in the body because a delegating constructor cannot initialize members itself. The other
    // constructor leaves it null, and socket frames then fail.
    m_signals = &signals;
    // The registry must already hold the user manager at this point, as this is the only place
    // where the class registers for fetched members.
    if (UserManagerListener *users = m_registry.userCalls)
        users->addGetUserListener(this);
}

// Jobs and retry threads hold a plain this, so they must end while the members still exist.
RpcManager::~RpcManager()
{
    stopWork();
}

void RpcManager::stopWork()
{
    m_work.stopAndWait();
}

// The pool's single thread gives the commit order. A retried call is committed anew and so runs
// behind calls queued during its pause.
void RpcManager::commit(RpcTask task)
{
    m_tasks.post(m_work.track([this, task = std::move(task)] { run(task); }));
}

void RpcManager::addRemovedSnapshotKey(const std::string &key)
{
    addOnce(m_removedLock, m_removedKeys, key);
}

void RpcManager::addStoredSnapshotKey(const std::string &key)
{
    addOnce(m_storedLock, m_storedKeys, key);
}

std::list<std::string> RpcManager::getRemovedSnapshotKeys()
{
    return copyOf(m_removedLock, m_removedKeys);
}

std::list<std::string> RpcManager::getStoredSnapshotKeys()
{
    return copyOf(m_storedLock, m_storedKeys);
}

int RpcManager::triesLeft(RpcTaskKind kind) const
{
    // SessionUnicast has the value 3, one past the end of the three counters, so it must be sorted
    // out before indexing.
    return kind == RpcTaskKind::SessionUnicast ? 0 : m_tries[size_t(kind)].load();
}

// Without a user manager the user counts as outside the room.
bool RpcManager::inRoom() const
{
    UserManagerListener *users = m_registry.userCalls;
    return users && users->isJoined();
}

// A request with a reply resets its kind's tries; an empty reply counts as
// no reply at all.
void RpcManager::run(const RpcTask &task)
{
    const Rules &rules = rulesOf(task.kind);
    const RpcCall &call = task.call;
    const std::string url = m_http.url(rules.path);
    const HttpResult result = m_http.post(url, task.body);
    if (!result.ok || result.body.empty()) {
        failed(task, url, result);
        return;
    }
    // Done before the reply is judged, so a refusal restores the count as well: with 1 try left,
    // an error reply sets it back to 4.
    if (rules.counted)
        m_tries[size_t(task.kind)] = fullTries;
    if (ReplyCheck(result.body) == 0) {
        succeeded(task);
        return;
    }
    m_http.replyRefused(rules.traceType, task.body, result, task.sessionToken);
    if (call.receipt) {
        if (rules.refusalHasReply) {
            call.receipt->onError(result.body);
            logLine(rpcmanagerLog, __LINE__, rules.function, rules.refusedText + result.body);
        } else {
            call.receipt->onError();
            logLine(rpcmanagerLog, __LINE__, rules.function, rules.refusedText);
        }
    }
    // The receipt has already heard the refusal, and the resent call reports to it again, so it
    // must stay alive beyond its first answer. The retry flag limits this to one round.
    if (rules.counted && !inRoom() && !call.retry)
        handBack(task.kind, call);
}

void RpcManager::succeeded(const RpcTask &task)
{
    const Rules &rules = rulesOf(task.kind);
    ReceiptListener *receipt = task.call.receipt;
    logLine(rpcmanagerLog, __LINE__, rules.function, rules.successText);
    // The key leaves the list only on a confirmed removal; after a refusal or a failure it stays
    // listed.
    if (task.kind == RpcTaskKind::SnapshotRemoval) {
        std::lock_guard<std::mutex> guard(m_removedLock);
        m_removedKeys.remove(task.call.key);
        if (receipt)
            receipt->onSuccess();
        return;
    }
    // The block ends the lock before the receipt is told, so a receipt may ask for the stored
    // keys.
    if (task.kind == RpcTaskKind::Broadcast && task.keyRegistered) {
        std::lock_guard<std::mutex> guard(m_storedLock);
        m_storedKeys.remove(task.call.key);
    }
    if (receipt)
        receipt->onSuccess();
}

// No reply: a first attempt of a user who left the room waits for the room;
// otherwise the next HTTP host is tried after a pause, until the kind's tries
// run out, and only the attempt that uses the last one reports.
void RpcManager::failed(const RpcTask &task, const std::string &url, const HttpResult &result)
{
    const Rules &rules = rulesOf(task.kind);
    const RpcCall &call = task.call;
    // This path uses up no try and tells the receipt nothing; the resent call will report.
    if (rules.counted && !inRoom() && !call.retry) {
        handBack(task.kind, call);
        return;
    }
    m_http.transferFailed(rules.traceType, task.body, result);
    // A session unicast has no counter, so its first failure is final.
    if (!rules.counted) {
        if (call.receipt) {
            call.receipt->onError();
            logLine(rpcmanagerLog, __LINE__, rules.function, rules.failedText);
        }
        return;
    }
    std::atomic<int> &tries = m_tries[size_t(task.kind)];
    // The count belongs to the kind, not to the call. If two broadcasts fail in turn, the count
    // goes 3, 2, 1, 0 and the second one reports after only two failures of its own.
    const int left = --tries;
    const std::string text = result.body + "code:" + std::to_string(result.code) + "url:" + url;
    if (left <= 0) {
        if (call.receipt)
            call.receipt->onError(text);
        // A broadcast that was handed back or held at the gate ends without the log line below, so
        // the count has to be restored here too.
        if (task.kind == RpcTaskKind::Broadcast && call.retry) {
            tries = fullTries;
            return;
        }
    }
    logLine(rpcmanagerLog, __LINE__, rules.function,
            rules.failedText + (task.kind == RpcTaskKind::Broadcast ? text : result.toString()));
    if (left <= 0) {
        // The next call of this kind starts with all its tries again.
        tries = fullTries;
        return;
    }
    // The pause runs on a thread of its own so that the task pool can go on with other requests.
    // The call is captured by copy because the task is gone by the time the pause ends.
    m_work.startThread([this, kind = task.kind, call] {
        if (m_work.sleepFor(sdkConfig().rpcRetryDelayMs))
            resend(kind, call);
    });
}

// With retry set, passGate waits for the room instead of posting the call once more. That wait
// blocks the second pool's only thread and leaves the request pool free.
void RpcManager::handBack(RpcTaskKind kind, RpcCall call)
{
    call.retry = true;
    m_waiting.post(m_work.track([this, kind, call] { resend(kind, call); }));
}

void RpcManager::resend(RpcTaskKind kind, const RpcCall &call)
{
    if (!m_resend)
        return;
    switch (kind) {
    case RpcTaskKind::Broadcast:
        m_resend->sendPrivateBroadcastRpc(call.message, call.key, call.type, call.delay, call.receipt, call.retry);
        break;
    case RpcTaskKind::Unicast:
        m_resend->sendPrivateUnicastRpc(call.message, call.type, call.delay, call.receiver, call.receipt, call.retry);
        break;
    case RpcTaskKind::SnapshotRemoval:
        m_resend->removePrivateSnapshot(call.key, call.receipt, call.retry);
        break;
    // Nothing hands back or retries a session unicast, so there is nothing to call.
    case RpcTaskKind::SessionUnicast:
        break;
    }
}

} // namespace zorvi
