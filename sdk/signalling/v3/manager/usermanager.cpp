/*
 * Joins, leaves and queries a room over HTTP and keeps its member list current. A public call
 * checks the state, builds a JSON body and queues a task on the HTTP pool; the task posts it and
 * sorts the outcome into success, refusal or failed transfer. An accepted join feeds the reply
 * through admit(), the same path that member frames and query results take, so they share one
 * duplicate check. Arrivals and departures are then queued on the manager's own worker, while
 * waiting managers are released through the get-user listeners. State is changed under m_lock
 * first, and listeners are called after it is released.
 */
#include "v3/manager/usermanager.h"

#include "sdkconfig.h"
#include "sdkruntime.h"
#include "services/diagnosticslog.h"
#include "services/serverstate.h"
#include "util/sdkjson.h"
#include "util/secretmask.h"
#include "util/threadpool.h"
#include "v3/entity/api/useraddresbean.h"
#include "v3/listener/chatmanagerlistener.h"
#include "v3/listener/connectmanagerlistener.h"
#include "v3/listener/rpcmanagerlistener.h"
#include "v3/listener/streammanagerlistener.h"
#include "v3/manager/replycheck.h"

#include "vqmediasdk/receiptlistener.h"

#include <algorithm>
#include <chrono>
#include <future>

namespace zorvi {

// What a join attempt carries from the call to its task and to a retry.
struct UserManager::Join
{
    std::string roomId;
    std::string userExtend;
    // May be null, as in the overload of login() without a listener, so each use is preceded by a
    // check.
    ReceiptListener *listener = nullptr;
};

namespace {

const char *const usermanagerLog = "usermanager";
const int hiddenRole = 4;
const int joinAttempts = 5;
// Longest single wait in waitForNotices() before it looks again whether the manager is stopping.
const int noticeWaitStepMs = 20;

User memberOf(const UserRecord &record)
{
    User user;
    user.setSession_id(record.session_id);
    user.setUser_extend(record.user_extend);
    user.setSession_extend(record.session_extend);
    user.setRoom_sdk_id(record.room_sdk_id);
    return user;
}

bool listed(const std::list<std::string> &ids, const std::string &id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

// The three references are stored, not copied, so what they refer to must outlive this manager.
UserManager::UserManager(ManagerRegistry &registry, ServerState &servers, DiagnosticsLog &diagnostics)
    : Manager<UserListener *>(true)
    , m_registry(registry)
    , m_servers(servers)
    , m_diagnostics(diagnostics)
    , m_http(registry, servers, diagnostics)
{ }

UserManager::~UserManager()
{
    // Queued tasks and threads capture this, so they have to end while the members they use still
    // exist. Leaving it to member destruction would let some members go before the others are
    // idle.
    stopWork();
}

void UserManager::stopWork()
{
    m_rejoinTimer.expire();
    m_work.stopAndWait();
}

void UserManager::log(int line, const char *function, const std::string &msg)
{
    logLine(usermanagerLog, line, function, msg);
}

// Read from the registry at each use instead of being cached, so the result can change between
// calls and can be null.
ConnectManagerListener *UserManager::connection() const
{
    return m_registry.connectCalls;
}

// Empty when there is no session. It calls another manager, so callers fetch it before taking
// m_lock and pass it to the ...Locked helpers as an argument.
std::string UserManager::ownSessionId() const
{
    ConnectManagerListener *connect = connection();
    return connect && connect->isLogin() ? connect->getSession().session_id : std::string();
}

// The body serves only the log line written when queueing throws. It is masked there because
// request bodies carry the session token.
void UserManager::post(const std::string &body, std::function<void()> task)
{
    try {
        getHttpThreadPool()->post(m_work.track(std::move(task)));
    } catch (const std::exception &error) {
        log(__LINE__, "zorvi::UserManager::post", std::string(error.what()) + maskSecrets(body));
    }
}

// Member notices keep their order on the manager's one worker.
void UserManager::postNotice(std::function<void(UserListener *)> notice)
{
    try {
        pool()->post(m_work.track([this, notice = std::move(notice)] { notify(notice); }));
    } catch (const std::exception &) {
        // The manager is going away; so are its listeners' notices.
    }
}

void UserManager::announce(const User &user)
{
    {
        // Marked before the task is queued, so hasUser() answers false for this member until its
        // arrival has been told.
        std::lock_guard<std::mutex> guard(m_lock);
        m_unannounced.insert(user.getSession_id());
    }
    try {
        pool()->post(m_work.track([this, user] {
            notify([&user](UserListener *l) { l->onUserIn(user); });
            {
                // The mark goes after onUserIn() and before onGetUser(). A manager that reacts to
                // onGetUser() by asking hasUser() then gets true, and one that asks earlier still
                // gets false.
                std::lock_guard<std::mutex> guard(m_lock);
                m_unannounced.erase(user.getSession_id());
            }
            // Calls, chats and streams that came before their sender was
            // known wait for it, and go now, after its arrival.
            m_getUserListeners.notify([&user](GetUserListener *l) { l->onGetUser(user); });
        }));
    } catch (const std::exception &) {
        // The manager is going away; so are its listeners' notices.
    }
}

// The pool's one worker runs its tasks in order: once a task posted now has
// run, so have the notices before it. A slow listener is waited for; a stop
// ends the wait within a step.
bool UserManager::waitForNotices()
{
    std::future<void> told;
    try {
        // The empty task is a marker: its future becomes ready when the worker reaches it. Calling
        // this from a notice on that same worker would wait for a task queued behind the caller,
        // so it belongs on another thread, as in handOver().
        told = pool()->commit([] {});
    } catch (const std::exception &) {
        // A pool that takes no more tasks is treated like a stop, so the caller gives up its
        // remaining work.
        return false;
    }
    while (told.wait_for(std::chrono::milliseconds(noticeWaitStepMs)) != std::future_status::ready) {
        // The zero sleep adds no delay; it only asks whether work has been stopped.
        if (!m_work.sleepFor(0))
            return false;
    }
    return true;
}

// ---- calls ----

std::list<User> UserManager::getUserList()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A copy, so the caller can walk it without the lock. Hidden members are in it, unlike in
    // getUser().
    return m_members;
}

User UserManager::getSelfUser()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_self;
}

// An unknown session and a hidden member both give an empty User, so callers cannot tell the two
// apart from the result.
User UserManager::getUser(const std::string &sessionId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const User &member : m_members) {
        if (member.getSession_id() == sessionId)
            return member.role() == hiddenRole ? User() : member;
    }
    return User();
}

void UserManager::setSelfUser(const User &user)
{
    const std::string own = ownSessionId();
    std::lock_guard<std::mutex> guard(m_lock);
    m_self = user;
    // The session id in the passed record is overridden by the connection's own one, which is
    // empty without a session. That keeps m_self comparable with the ids in member frames.
    m_self.setSession_id(own);
}

// True for a hidden member as well: it is listed but never put into m_unannounced, although
// getUser() returns an empty User for it.
bool UserManager::hasUser(const std::string &sessionId)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_unannounced.count(sessionId))
        return false;
    return std::any_of(m_members.begin(), m_members.end(),
                       [&sessionId](const User &member) { return member.getSession_id() == sessionId; });
}

bool UserManager::isJoined()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_joined;
}

// Set by an accepted join or by storeRejoin(), cleared by logout() and resetRoom(). A lost session
// leaves it set.
bool UserManager::isRejoinWanted()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_rejoinWanted;
}

bool UserManager::isTimerRunning()
{
    return false;
}

void UserManager::addListener(UserListener *listener)
{
    Manager<UserListener *>::addListener(listener);
}

void UserManager::addGetUserListener(GetUserListener *listener)
{
    m_getUserListeners.addListener(listener);
}

void UserManager::removeListener(UserListener *listener)
{
    Manager<UserListener *>::removeListener(listener);
}

// Leaves the get-user listeners alone; they are held in a separate list.
void UserManager::clearListeners()
{
    Manager<UserListener *>::clearListeners();
}

void UserManager::notifyLoginConnect()
{
    notify([](UserListener *listener) { listener->onLoginConnect(); });
}

// ---- join ----

void UserManager::rejoin()
{
    Join join;
    {
        // The flag has to be cleared here because login() turns away a caller that is already
        // joined. The values are copied out so that login() runs without the lock, which it takes
        // itself and which is not recursive.
        std::lock_guard<std::mutex> guard(m_lock);
        m_joined = false;
        join = {m_roomId, m_userExtend, m_joinListener};
    }
    login(join.roomId, join.userExtend, join.listener);
}

void UserManager::login(const std::string &roomId, const std::string &userExtend)
{
    login(roomId, userExtend, nullptr);
}

// Tests run in order: session, network, then whether a join is done or running. Only a call that
// passes all three sends a request. Retries and re-joins come through here too, so they meet the
// same tests, and listeners hear onLogin() again for each attempt.
void UserManager::login(const std::string &roomId, const std::string &userExtend, ReceiptListener *listener)
{
    const char *const function = "zorvi::UserManager::login";
    const Join join {roomId, userExtend, listener};
    ConnectManagerListener *connect = connection();
    if (!connect || !connect->isLogin()) {
        if (connect && connect->isConnecting())
            m_work.startThread([this, join] { waitForSession(join); });
        else
            log(__LINE__, function, "UserManager: please first connect");
        return;
    }
    if (!connect->isNetworkConnect()) {
        // Nothing is sent without a network. The room and the record are kept, so a later rejoin()
        // can use them.
        storeRejoin(join);
        log(__LINE__, function, "UserManager: network is disconnect");
        return;
    }
    const char *busy = nullptr;
    {
        // Test and claim share one lock, so of two simultaneous calls only one can set m_joining
        // and the other finds it busy.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_joined)
            busy = "UserManager: isLoined";
        else if (m_joining)
            busy = "UserManager: is logining";
        if (!busy) {
            // A null listener does not displace one kept from an earlier call.
            m_joining = true;
            if (listener)
                m_joinListener = listener;
            // Whoever was listed belongs to a membership that has ended;
            // whoever arrives from now on is in the room being joined.
            m_members.clear();
            // From here on memberGone() notes departures. Those noted for an earlier attempt are
            // dropped, since they say nothing about the reply to this request.
            m_joinUnderway = true;
            m_leftDuringJoin.clear();
        }
    }
    if (busy) {
        log(__LINE__, function, busy);
        return;
    }
    notify([](UserListener *l) { l->onLogin(); });
    // The same token goes into the body and on to the task, so that a refusal can be judged
    // against the session that made the request, even if another one has begun since.
    const std::string token = m_http.sessionToken();
    Json::Value body(Json::objectValue);
    body["room_sdk_id"] = roomId;
    body["user_extend"] = userExtend;
    body["session_token"] = token;
    const std::string text = jsonToText(body);
    post(text, [this, join, text, token] { joinTask(join, text, token); });
}

// A join asked for while the session is still being set up goes ahead once
// it is; a connect that ended without one ends the wait.
void UserManager::waitForSession(const Join &join)
{
    ConnectManagerListener *connect = connection();
    // Polls on a thread of its own and has three ways out: a session exists, the connect attempt
    // is over, or the manager stops during the sleep.
    while (!connect->isLogin()) {
        if (!connect->isConnecting()) {
            log(__LINE__, "zorvi::UserManager::login", "UserManager: please first connect");
            return;
        }
        if (!m_work.sleepFor(sdkConfig().joinRetryMs))
            return;
    }
    log(__LINE__, "zorvi::UserManager::login", "UserManager: please first connect re");
    // Goes through login() again, not straight to the request, because the network or the join
    // state may have changed during the wait. If the session is gone again, that call can start a
    // new wait.
    login(join.roomId, join.userExtend, join.listener);
}

// Only records what to join; rejoin() makes the attempt. m_joined is left as it is, and callers
// that need it false clear it themselves.
void UserManager::storeRejoin(const Join &join)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_roomId = join.roomId;
    m_userExtend = join.userExtend;
    m_rejoinWanted = true;
}

void UserManager::joinTask(const Join &join, const std::string &body, const std::string &token)
{
    const char *const function = "zorvi::UserManager::login";
    const HttpResult result = m_http.post(m_http.url("room/user/add.do"), body);
    {
        // Cleared first, whatever the outcome. Otherwise the retry further down would be turned
        // away by login() as a join already running.
        std::lock_guard<std::mutex> guard(m_lock);
        m_joining = false;
    }
    // The connection is looked at again because it may have been lost while the request ran. In
    // that case the result is dropped, even a success, and the room is stored for a re-join.
    ConnectManagerListener *connect = connection();
    const bool session = connect && connect->isLogin();
    if (!session || !connect->isNetworkConnect()) {
        storeRejoin(join);
        {
            // The retry count starts afresh, since this attempt ended through the connection and
            // not through a failed transfer.
            std::lock_guard<std::mutex> guard(m_lock);
            m_joinFailures = 0;
        }
        log(__LINE__, function,
            session ? "UserManager: network is disconnect" : "UserManager: join room failed is disconnect");
        return;
    }
    const std::string masked = maskSecrets(body);
    if (!result.ok) {
        m_http.logTrace(1001, body, result, true);
        int failures = 0;
        {
            // The count lives in the manager because each retry is a new task. Failures 1 to 4
            // lead to another attempt; the fifth sets the count back to 0 and is reported.
            // Increment and reset share the lock, so the local value never exceeds 5 and the ==
            // and >= tests below agree.
            std::lock_guard<std::mutex> guard(m_lock);
            failures = ++m_joinFailures;
            if (failures >= joinAttempts)
                m_joinFailures = 0;
        }
        const std::string text = result.toString() + masked;
        if (failures == joinAttempts && join.listener)
            join.listener->onError(text);
        log(__LINE__, function, "UserManager: join room failed" + text);
        if (failures >= joinAttempts) {
            notify([&text](UserListener *l) { l->onLoginResult(false, text); });
            return;
        }
        // The pause comes before the switch of server, and a stop during it ends the retries
        // without a report.
        if (!m_work.sleepFor(sdkConfig().joinRetryMs))
            return;
        m_servers.rotateHttpServer();
        // The retry runs on a separate thread, so this task can return its pool thread.
        m_work.startThread([this, join] { login(join.roomId, join.userExtend, join.listener); });
        return;
    }
    {
        // A reply of either kind resets the count, so the five failures that end a join are
        // consecutive ones.
        std::lock_guard<std::mutex> guard(m_lock);
        m_joinFailures = 0;
    }
    if (ReplyCheck(result.body) != 0) {
        joinRefused(join, body, token, result);
        return;
    }
    joinAccepted(join, body, result);
}

// Code -50 moves to other servers and 5 lets the connection manager judge the
// session, both joining again later; any other refusal, a reply that is no
// JSON included, ends the join and is reported.
void UserManager::joinRefused(const Join &join, const std::string &body, const std::string &token,
                              const HttpResult &result)
{
    const char *const function = "zorvi::UserManager::login";
    // The refusal is parsed once here; its code and the presence of errordata choose the branch
    // below.
    const JoinRefusal refusal = readJoinRefusal(result.body);
    log(__LINE__, function, "UserManager: join room failed:" + result.body + "error:" + result.toString());
    ConnectManagerListener *connect = connection();
    if (!connect)
        return;
    if (refusal.errorcode == -50 && !refusal.hasErrordata) {
        connect->reGetServer();
    } else if (refusal.errorcode == -50) {
        // Stored before the connection is restarted, so the room to join is already known when the
        // new connection comes up.
        storeRejoin(join);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_joined = false;
        }
        // Known servers keep their order and new ones are appended once. With A and B known and B
        // and C in the refusal, the list becomes A, B, C. The test runs on the growing list, so
        // repeats within the refusal are dropped too.
        std::list<std::string> servers = m_servers.getServerList();
        for (const std::string &address : refusal.addresses) {
            if (!listed(servers, address))
                servers.push_back(address);
        }
        log(__LINE__, function, "login failed change server ip:" + refusal.errordataText);
        // The extended list has to be in place before the reconnect below, which could otherwise
        // begin without the new addresses.
        m_servers.setServerList(servers);
        connect->reconnectTcp();
    } else if (refusal.errorcode == 5) {
        storeRejoin(join);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_joined = false;
        }
        // Takes the token the request was made with, not the current one, so the reply is matched
        // to the right session.
        connect->checkHttp(result.body, token);
    } else {
        // User listeners get the text without the request; the log and the join's own listener
        // also get the request body, masked.
        const std::string text = "UserManager:join room failed" + result.toString();
        notify([&text](UserListener *l) { l->onLoginResult(false, text); });
        log(__LINE__, function, text + maskSecrets(body));
        if (join.listener)
            join.listener->onError(result.toString() + maskSecrets(body));
    }
    // Reached by all branches above. The last argument is false for a refusal and true for a
    // failed transfer, as in joinTask().
    m_http.logTrace(1001, body, result, false);
}

void UserManager::joinAccepted(const Join &join, const std::string &body, const HttpResult &result)
{
    // Cancels the report that onSecretSelfDisconnect() scheduled for a re-join that takes too
    // long.
    m_rejoinTimer.expire();
    {
        // Set before any listener is called, so one that reacts to onLoginResult() with update()
        // or getUsers() is not turned away as not joined.
        std::lock_guard<std::mutex> guard(m_lock);
        m_roomId = join.roomId;
        m_userExtend = join.userExtend;
        m_joined = true;
        m_rejoinWanted = true;
    }
    notify([](UserListener *l) { l->onLoginResult(true, ""); });
    if (join.listener)
        join.listener->onSuccess();
    log(__LINE__, "zorvi::UserManager::login",
        "UserManager:join room success" + result.body + "josn:    " + maskSecrets(body));
    // Sits between onLoginResult() and onLoginEnd(), so on a normal run listeners have heard the
    // reply's members and streams when the end is told.
    handOver(result.body);
    notify([](UserListener *l) { l->onLoginEnd(); });
}

// The join reply's members, status entries, snapshots and streams go to
// whoever keeps them. The members join those whose frames came while the
// join was under way. Their arrivals are told before the rest is handed on:
// a stream of a listed member then finds its owner known, is not held back
// for a fetch, and the streams reach the listeners in the reply's order.
void UserManager::handOver(const std::string &reply)
{
    const UserAddResBean bean(reply);
    for (const UserRecord &record : bean.users())
        admit(record, true);
    {
        // The window closes only after the last record was admitted. From now on a departure finds
        // its member in the list and removes it there, so it needs no note.
        std::lock_guard<std::mutex> guard(m_lock);
        m_joinUnderway = false;
        m_leftDuringJoin.clear();
    }
    if (!waitForNotices())
        return;
    if (SecretStatusManagerListener *statuses = m_registry.statusEvents) {
        for (const StatusAddBean &status : bean.statuses())
            statuses->onSecretStatusAdd(status);
    }
    if (m_registry.rpcEvents) {
        // Snapshots whose keys the remote-call manager has already removed or stored are taken
        // out. With a, b and c in the reply, b removed and c stored, only a is passed on. Without
        // that manager the whole map goes through.
        std::map<std::string, Rpc> snapshots = bean.snapshots();
        if (RpcManagerListener *rpcs = m_registry.rpcCalls) {
            for (const std::string &key : rpcs->getRemovedSnapshotKeys())
                snapshots.erase(key);
            for (const std::string &key : rpcs->getStoredSnapshotKeys())
                snapshots.erase(key);
        }
        m_registry.rpcEvents->onSnapshots(snapshots);
    }
    if (SecretStreamManagerListener *streams = m_registry.streamEvents) {
        // The old streams are cleared before the new list is given, and then each stream is
        // announced singly with a pause after it. The pauses hold this pool thread, and a stop
        // ends the loop between two streams.
        streams->onSecretStreamClear();
        streams->onSecretStreamList(bean.streams());
        for (const StreamBean &stream : bean.streams()) {
            streams->onSecretStreamCreate(stream);
            if (!m_work.sleepFor(sdkConfig().streamHandOverMs))
                return;
        }
    }
}

// ---- leave, reset, update, queries ----

void UserManager::logout()
{
    logout(nullptr);
}

void UserManager::logout(ReceiptListener *listener)
{
    bool wasJoined = false;
    {
        // The wish to be in the room is dropped before the server is asked, so a leave request
        // that fails does not bring a re-join. The old flag is saved first because it decides
        // whether there is anything to leave.
        std::lock_guard<std::mutex> guard(m_lock);
        m_roomId.clear();
        m_userExtend.clear();
        m_rejoinWanted = false;
        m_joinListener = nullptr;
        wasJoined = m_joined;
        m_joined = false;
    }
    // No request is made and the receipt listener is not called, but a stored re-join has been
    // dropped all the same.
    if (!wasJoined) {
        log(__LINE__, "zorvi::UserManager::logout", "UserManager: please login room");
        return;
    }
    notify([](UserListener *l) { l->onLogout(); });
    const std::string token = m_http.sessionToken();
    Json::Value body(Json::objectValue);
    body["session_token"] = token;
    const std::string text = jsonToText(body);
    post(text, [this, text, token, listener] { leaveTask(text, token, listener); });
}

void UserManager::leaveTask(const std::string &body, const std::string &token, ReceiptListener *listener)
{
    const char *const function = "zorvi::UserManager::logout";
    const HttpResult result = m_http.post(m_http.url("room/user/delete.do"), body);
    // Success needs both a completed transfer and a zero reply code; the two kinds of failure are
    // reported by different calls below.
    if (result.ok && ReplyCheck(result.body) == 0) {
        log(__LINE__, function, "UserManager:quit room success");
        // Runs before onSuccess(), so the listener already finds the room's state cleared.
        resetRoom();
        if (listener)
            listener->onSuccess();
        return;
    }
    if (result.ok)
        m_http.replyRefused(1004, body, result, token);
    else
        m_http.transferFailed(1004, body, result);
    if (listener) {
        listener->onError();
        log(__LINE__, function, "UserManager:quit room failed");
    }
}

void UserManager::resetRoom()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_joinUnderway = false;
        m_leftDuringJoin.clear();
        m_roomId.clear();
        m_userExtend.clear();
        m_joined = false;
        m_rejoinWanted = false;
        m_joinListener = nullptr;
        m_members.clear();
        m_hiddenIds.clear();
    }
    // The lock is released by now, because these calls enter other managers, which may ask this
    // one about members. Each pointer can be null.
    if (SecretRpcManagerListener *rpcs = m_registry.rpcEvents)
        rpcs->clearHeldRpcs();
    if (ChatManagerListener *chats = m_registry.chatCalls)
        chats->clearChatList();
    if (StreamManagerListener *streams = m_registry.streamCalls)
        streams->clearStreams();
}

// Uses the session id of the own record, copied under the lock and released before the call
// because isJoined() locks again. The id is blank after the own departure was seen, and the other
// overload then stops.
void UserManager::update(const std::string &userExtend, ReceiptListener *listener)
{
    std::string sessionId;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        sessionId = m_self.getSession_id();
    }
    update(userExtend, sessionId, listener);
}

// Needs a joined room and a session id; without either it logs and returns without calling the
// listener.
void UserManager::update(const std::string &userExtend, const std::string &sessionId, ReceiptListener *listener)
{
    const char *const function = "zorvi::UserManager::update";
    if (!isJoined()) {
        log(__LINE__, function, "UserManager: please join room");
        return;
    }
    if (sessionId.empty()) {
        log(__LINE__, function, "UserManager: sessionId is empty");
        return;
    }
    const std::string token = m_http.sessionToken();
    Json::Value body(Json::objectValue);
    body["user_extend"] = userExtend;
    body["session_id"] = sessionId;
    body["session_token"] = token;
    const std::string text = jsonToText(body);
    post(text, [this, text, token, listener] { updateTask(text, token, listener); });
}

void UserManager::updateTask(const std::string &body, const std::string &token, ReceiptListener *listener)
{
    const char *const function = "zorvi::UserManager::update";
    const std::string url = m_http.url("room/user/update.do");
    const HttpResult result = m_http.post(url, body);
    // Success does not touch the local list. The new record takes effect when
    // onSecretUserChanged() brings it back.
    if (result.ok && ReplyCheck(result.body) == 0) {
        log(__LINE__, function, "UserManager: update user info success" + maskSecrets(body) + url);
        if (listener)
            listener->onSuccess();
        return;
    }
    if (result.ok) {
        m_http.replyRefused(1003, body, result, token);
        log(__LINE__, function,
            "UserManager: update userinfo failed" + result.body + maskSecrets(body) + "url:" + result.toString());
    } else {
        m_http.transferFailed(1003, body, result);
        log(__LINE__, function, "UserManager: update userinfo failed" + result.body);
    }
    if (listener)
        listener->onError();
}

void UserManager::getUsers(ReceiptListener *listener)
{
    const char *const function = "zorvi::UserManager::getUsers";
    bool joined = false;
    size_t listedCount = 0;
    int64_t serverCount = 0;
    {
        // Flag and both counts are read together so that they describe the same moment.
        std::lock_guard<std::mutex> guard(m_lock);
        joined = m_joined;
        listedCount = m_members.size();
        serverCount = m_serverCount;
    }
    if (!joined) {
        log(__LINE__, function, "UserManager: please join room");
        return;
    }
    log(__LINE__, function,
        "UserManager: getUsers:" + std::to_string(listedCount) + "nums:" + std::to_string(serverCount));
    // With 5 counted and 3 listed the server is asked; with 5 and 5 the call ends here and the
    // listener hears nothing. Hidden members are in both figures, so the raw count is compared and
    // not the shown one.
    if (serverCount <= int64_t(listedCount)) {
        log(__LINE__, function, "UserManager: getUsers is large");
        return;
    }
    log(__LINE__, function, "UserManager: getUsers");
    const std::string token = m_http.sessionToken();
    Json::Value body(Json::objectValue);
    body["session_id"] = "";
    body["session_token"] = token;
    const std::string text = jsonToText(body);
    post(text, [this, text, token, listener] { queryTask(text, token, listener); });
}

void UserManager::queryTask(const std::string &body, const std::string &token, ReceiptListener *listener)
{
    const char *const function = "zorvi::UserManager::getUsers";
    const HttpResult result = m_http.post(m_http.url("room/user/select.do"), body);
    if (!result.ok) {
        m_http.transferFailed(1002, body, result);
        log(__LINE__, function, "UserManager: get user info failed" + result.body);
        if (listener)
            listener->onError();
        return;
    }
    if (ReplyCheck(result.body) != 0) {
        m_http.replyRefused(1002, body, result, token);
        log(__LINE__, function, "UserManager: getUsers info failed" + result.body);
        if (listener)
            listener->onError(result.body);
        return;
    }
    // Records go through the same path as member frames, so those already listed are neither added
    // nor announced again. New arrivals are only queued by then, so onSuccess() can reach the
    // listener before their onUserIn().
    std::list<UserRecord> users;
    readUserList(result.body, users);
    for (const UserRecord &record : users)
        onSecretUserIn(record);
    if (listener)
        listener->onSuccess();
}

// There is no receipt here: a member that is found is made known through the get-user listeners,
// and a failure is only logged.
void UserManager::getNetUser(const std::string &sessionId)
{
    const char *const function = "zorvi::UserManager::getNetUser";
    if (!isJoined()) {
        log(__LINE__, function, "UserManager: please join room");
        return;
    }
    log(__LINE__, function, "UserManager: getNetUser");
    if (sessionId.empty())
        return;
    const std::string token = m_http.sessionToken();
    Json::Value body(Json::objectValue);
    body["session_id"] = sessionId;
    body["session_token"] = token;
    const std::string text = jsonToText(body);
    log(__LINE__, function, "UserManager: getNetUser:" + maskSecrets(text));
    post(text, [this, text, token] { fetchTask(text, token); });
}

void UserManager::fetchTask(const std::string &body, const std::string &token)
{
    const char *const function = "zorvi::UserManager::getNetUser";
    const std::string url = m_http.url("room/user/select.do");
    const HttpResult result = m_http.post(url, body);
    if (!result.ok) {
        m_http.transferFailed(1002, body, result);
        log(__LINE__, function, "UserManager: get user info failed  json:" + maskSecrets(body));
        return;
    }
    if (ReplyCheck(result.body) != 0) {
        m_http.replyRefused(1002, body, result, token);
        log(__LINE__, function,
            "UserManager: get user info failed" + result.body + " json:" + maskSecrets(body) + " url:" + url);
        return;
    }
    const User user = memberOf(readUserRecord(result.body));
    // A hidden member is not listed by this path, and nothing that waits for it is released.
    if (user.role() == hiddenRole)
        return;
    const std::string own = ownSessionId();
    bool appended = false;
    {
        // Another frame may have listed the member while the request ran. The result of adding
        // decides whether its arrival still has to be told or only the waiting managers released.
        std::lock_guard<std::mutex> guard(m_lock);
        appended = addMemberLocked(user, own);
    }
    if (appended) {
        announce(user);
        return;
    }
    // The waiting managers may go on, unless the member's arrival is still
    // to be told: they go after it.
    bool arrivalPending = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        arrivalPending = m_unannounced.count(user.getSession_id()) > 0;
    }
    if (!arrivalPending)
        m_getUserListeners.notify([&user](GetUserListener *l) { l->onGetUser(user); });
}

// ---- member list ----

void UserManager::refreshSelfLocked(const User &user, const std::string &ownSession)
{
    // The test for an empty session keeps a record without an id from becoming the own record
    // while no session exists.
    if (!ownSession.empty() && user.getSession_id() == ownSession)
        m_self = user;
}

// Returns whether the member is new, on which callers base the announcement. For a known session
// the listed entry stays as it was, though the own record is still refreshed.
bool UserManager::addMemberLocked(const User &user, const std::string &ownSession)
{
    refreshSelfLocked(user, ownSession);
    const std::string sessionId = user.getSession_id();
    for (const User &member : m_members) {
        if (member.getSession_id() == sessionId)
            return false;
    }
    m_members.push_back(user);
    return true;
}

// Returns the replaced entry, or an empty User when there was none. The new entry goes to the end
// of the list, so a change also alters the order. Entries with an empty user_extend are passed
// over.
User UserManager::replaceMemberLocked(const User &user, const std::string &ownSession)
{
    refreshSelfLocked(user, ownSession);
    const std::string sessionId = user.getSession_id();
    for (auto it = m_members.begin(); it != m_members.end(); ++it) {
        if (it->getSession_id() == sessionId && !it->getUser_extend().empty()) {
            User previous = *it;
            m_members.erase(it);
            m_members.push_back(user);
            return previous;
        }
    }
    return User();
}

User UserManager::removeMemberLocked(const std::string &sessionId, const std::string &ownSession)
{
    // Blanks only the id and keeps the rest of the own record. The short form of update() then has
    // no session to name until a new record for this client arrives.
    if (!ownSession.empty() && sessionId == ownSession)
        m_self.setSession_id("");
    for (auto it = m_members.begin(); it != m_members.end(); ++it) {
        if (it->getSession_id() == sessionId) {
            // Copied before the erase, which invalidates the iterator. Callers recognise an
            // unknown session by the empty id of the User returned at the end.
            User removed = *it;
            m_members.erase(it);
            return removed;
        }
    }
    return User();
}

// Hidden members are left out of the count, unless that leaves nobody.
int64_t UserManager::shownCountLocked() const
{
    // With 10 counted and 2 hidden the result is 8. With 2 counted and 2 hidden the difference is
    // 0, so 2 is returned.
    const int64_t shown = m_serverCount - int64_t(m_hiddenIds.size());
    return shown > 0 ? shown : m_serverCount;
}

// To be called without m_lock, as it runs listeners. The cast to long loses nothing, because the
// server's count arrives as an int.
void UserManager::publishCount(int64_t shown)
{
    Num num;
    num.setValue(long(shown));
    notify([&num](UserListener *l) { l->onUserNumChanged(num); });
}

// ---- events ----

void UserManager::onSecretUserIn(const UserRecord &record)
{
    admit(record, false);
}

// A join's reply may be older than the frames that came while the join was
// under way: a member they say left is not listed again. The check and the
// listing take one lock, so a departure is either noted before or removes
// the listed member after.
void UserManager::admit(const UserRecord &record, bool fromJoinReply)
{
    const User user = memberOf(record);
    const bool hidden = user.role() == hiddenRole;
    const std::string own = ownSessionId();
    int64_t shown = 0;
    bool appended = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (fromJoinReply && m_leftDuringJoin.count(user.getSession_id()))
            return;
        // The id is kept once, so a repeated frame for the same hidden member does not lower the
        // shown count twice.
        if (hidden) {
            if (!listed(m_hiddenIds, user.userId()))
                m_hiddenIds.push_back(user.userId());
            shown = shownCountLocked();
        }
        // Hidden members are listed too. When one leaves, memberGone() finds its entry, sees the
        // role and corrects the count instead of telling a departure.
        appended = addMemberLocked(user, own);
    }
    if (hidden)
        publishCount(shown);
    // A member that arrives by the join's list or by its own frame also
    // releases what waits for it, which would otherwise wait for a fetch
    // that never comes.
    if (appended && !hidden)
        announce(user);
}

void UserManager::onSecretUserOut(const std::string &sessionId)
{
    memberGone(sessionId, false);
}

void UserManager::onSecretUserDisconnect(const std::string &sessionId)
{
    memberGone(sessionId, true);
}

void UserManager::memberGone(const std::string &sessionId, bool disconnected)
{
    const std::string own = ownSessionId();
    User removed;
    int64_t shown = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Noted even when the session is not listed, since the join's reply may still name it and
        // admit() must then leave it out.
        if (m_joinUnderway)
            m_leftDuringJoin.insert(sessionId);
        removed = removeMemberLocked(sessionId, own);
        if (removed.role() == hiddenRole) {
            // Removed before the count is worked out, so the published figure no longer allows for
            // this member.
            m_hiddenIds.remove(removed.userId());
            shown = shownCountLocked();
        }
    }
    if (removed.role() == hiddenRole) {
        publishCount(shown);
        return;
    }
    // An unknown session, or one whose departure was already handled, is not told.
    if (removed.getSession_id().empty())
        return;
    // Uses the same worker as announce(), so a departure queued after the arrival is also told
    // after it.
    if (disconnected)
        postNotice([removed](UserListener *l) { l->onUserDisconnect(removed); });
    else
        postNotice([removed](UserListener *l) { l->onUserOut(removed); });
}

void UserManager::onSecretUserChanged(const UserOutRecord &record)
{
    User now;
    now.setSession_id(record.session_id);
    now.setUser_extend(record.user_extend);
    const std::string own = ownSessionId();
    User previous;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The list and the own record are updated before the role is looked at, so a change to a
        // hidden member is stored but not told.
        previous = replaceMemberLocked(now, own);
        if (now.role() == hiddenRole)
            return;
        // A re-join sends the record as it is now.
        if (now.getSession_id() == m_self.getSession_id())
            m_userExtend = now.getUser_extend();
    }
    // When no entry was replaced, the previous user given to listeners is an empty one.
    postNotice([previous, now](UserListener *l) { l->onUserChanged(previous, now); });
}

void UserManager::onSecretUserNum(int count)
{
    int64_t shown = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The raw figure is kept because getUsers() compares it with the list; only the published
        // one is adjusted for hidden members.
        m_serverCount = count;
        shown = shownCountLocked();
    }
    publishCount(shown);
}

void UserManager::onSecretSelfDisconnect()
{
    {
        // The room, the own record's text, the join listener and the re-join wish are kept,
        // because rejoin() needs them. logout() is what drops them.
        std::lock_guard<std::mutex> guard(m_lock);
        m_joined = false;
        m_members.clear();
        m_serverCount = 0;
    }
    ConnectManagerListener *connect = connection();
    // Started only while the network is up, so a plain network loss is not reported. Error 1021 is
    // logged unless an accepted join cancels the timer within rejoinReportMs.
    if (connect && connect->isNetworkConnect())
        m_rejoinTimer.startOnce(sdkConfig().rejoinReportMs, [this] { m_diagnostics.logError(1021, ""); });
    notify([](UserListener *l) { l->onSelfDisconnect(); });
}

void UserManager::onSecretSelfConnect()
{
    bool inRoom = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The room id is set by an accepted or stored join and cleared by leaving, so a client
        // that has left hears nothing when its session returns.
        inRoom = !m_roomId.empty();
    }
    if (inRoom)
        notify([](UserListener *l) { l->onSelfConnect(); });
}

// Drops the list without telling departures, and leaves the joined flag and the server's count as
// they are.
void UserManager::onSecretClearUsers()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_members.clear();
}

} // namespace zorvi
