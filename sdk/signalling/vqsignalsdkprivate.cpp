/*
 * Carries out the host's signalling calls by finding the right manager in the runtime's registry
 * and passing the call on, or by refusing it when there is none. It also remembers the user id,
 * room, role, published streams and RTMP requests, all guarded by m_lock. Managers are called with
 * that lock released, because a listener they run may call back into the getters. After a
 * successful login result from the user manager, a worker thread waits a while and then sends the
 * remembered streams and relays again. initSdk has to come first, since it creates the managers
 * and registers this object for those results.
 */
#include "vqsignalsdkprivate.h"

#include "http/httpclient.h"
#include "loginreceipt.h"
#include "sdkconfig.h"
#include "sdkruntime.h"
#include "services/diagnosticslog.h"
#include "services/serverstate.h"
#include "signal/signalmanager.h"
#include "util/sdkjson.h"
#include "v3/listener/chatmanagerlistener.h"
#include "v3/listener/connectmanagerlistener.h"
#include "v3/listener/pkgmanagerlistener.h"
#include "v3/listener/rpcmanagerlistener.h"
#include "v3/listener/statusmanagerlistener.h"
#include "v3/listener/streammanagerlistener.h"
#include "v3/listener/usermanagerlistener.h"

#include "vqmediasdk/receiptlistener.h"

#include <algorithm>
#include <climits>

namespace zorvi {

namespace {

const char *const vqsignalsdkprivateLog = "vqsignalsdk";

// A decimal number within int: digits only, at least one.
bool readStreamIdPiece(const std::string &piece, int &value)
{
    // Ten characters are enough for INT_MAX (2147483647) and keep stoll far from overflow, so it
    // cannot throw. The digit test also shuts out signs and leading spaces, which stoll would
    // accept: "-5" and " 5" are refused, while "007" reads as 7.
    if (piece.empty() || piece.size() > 10
        || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const long long number = std::stoll(piece);
    // Ten digits can still exceed int: 2147483648 stops here, and value keeps what it had.
    if (number > INT_MAX)
        return false;
    value = int(number);
    return true;
}

// Streams count as equal by id alone, so a stream with changed details still matches its
// remembered entry.
bool sameStream(const Stream &a, const Stream &b)
{
    return a.getStreamId() == b.getStreamId();
}

} // namespace

// signals may be null, in which case isUdp answers false. initManagers is kept and run by the
// first initSdk.
VqSignalSdkPrivate::VqSignalSdkPrivate(SdkRuntime &runtime, ServerState &servers, DiagnosticsLog &log,
                                       SignalManager *signals, InitManagers initManagers)
    : m_runtime(runtime)
    , m_servers(servers)
    , m_log(log)
    , m_signals(signals)
    , m_initManagers(std::move(initManagers))
{ }

// The worker's task captures this, so it has to end before the members are destroyed. The user
// manager also holds this object as a listener and must let go of it; the pointer is null if no
// managers were set up.
VqSignalSdkPrivate::~VqSignalSdkPrivate()
{
    stopWork();
    if (UserManagerListener *users = registry().userCalls)
        users->removeListener(this);
}

void VqSignalSdkPrivate::stopWork()
{
    m_work.stopAndWait();
}

// Asked for on each call and not cached by this class, because the manager pointers are filled in
// only once initSdk has run.
ManagerRegistry &VqSignalSdkPrivate::registry() const
{
    return m_runtime.registry();
}

void VqSignalSdkPrivate::log(int line, const char *function, const std::string &msg) const
{
    logLine(vqsignalsdkprivateLog, line, function, msg);
}

// The manager behind a call, or a refusal the host hears of: before initSdk
// there are no managers.
template<typename T> T *VqSignalSdkPrivate::service(T *manager, const char *function, ReceiptListener *listener)
{
    // Both tests are needed. initSdk sets the flag before it creates the managers, so a call from
    // another thread in between sees true with a null pointer and gets the "not available"
    // message.
    if (m_initialised && manager)
        return manager;
    log(__LINE__, function,
        m_initialised ? "VqSignalSdk:this service is not available" : "VqSignalSdk:please call initSdk first");
    // Runs on the caller's thread before the public call returns. Callers do not hold m_lock here,
    // so a host may call the getters from onError without a deadlock.
    if (listener)
        listener->onError();
    return nullptr;
}

// ---- set-up and session ----

void VqSignalSdkPrivate::initSdk(const std::string &appKey, int option, const std::string &serverGroup)
{
    // The atomic exchange lets exactly one caller through, even if two threads call initSdk at
    // once.
    if (m_initialised.exchange(true)) {
        log(__LINE__, "zorvi::VqSignalSdk::initSdk", "VqSignalSdk:initSdk was called before, this call is ignored");
        return;
    }
    m_servers.setServerGroup(serverGroup);
    m_initManagers(appKey, InitOptions {option, 2});
    // Has to follow m_initManagers, which fills the registry. This registration is what brings
    // onLoginResult, and with it the re-sending of streams.
    if (UserManagerListener *users = registry().userCalls)
        users->addListener(this);
    m_servers.loadServer(nullptr, false);
}

void VqSignalSdkPrivate::setNetworkIsConnected(bool connected)
{
    // With no listener to tell, a refusal is only logged.
    if (ConnectManagerListener *connect
        = service(registry().connectCalls, "zorvi::VqSignalSdk::setNetworkIsConnected", nullptr))
        connect->setNetworkIsConnect(connected);
}

void VqSignalSdkPrivate::login(const std::string &userId, ReceiptListener *listener)
{
    // Set before the manager check, so the diagnostics know the user id even when the login is
    // refused.
    m_log.setUserInfo(userId, "");
    ConnectManagerListener *connect = service(registry().connectCalls, "zorvi::VqSignalSdk::login", listener);
    if (!connect)
        return;
    // The old connection is closed first, so a second login does not connect on top of a live one.
    if (connect->isLogin())
        connect->disconnect();
    LoginReceipt *receipt = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_userId = userId;
        // m_receipts owns the wrapper around the host's listener, because the answer may arrive
        // after login has returned. The wrapper sits on the heap, so the raw pointer stays good
        // when the container grows.
        m_receipts.push_back(std::make_unique<LoginReceipt>(listener));
        receipt = m_receipts.back().get();
    }
    // Called after the lock is released: a receipt answered inside connect could reach a getter,
    // and m_lock is not recursive.
    connect->connect(userId, "", receipt);
}

// Serves both logout and disconnect. m_streams and m_rtmp are left alone, so they can be sent
// again once a room login succeeds.
void VqSignalSdkPrivate::disconnect()
{
    if (ConnectManagerListener *connect = service(registry().connectCalls, "zorvi::VqSignalSdk::logout", nullptr))
        connect->disconnect();
}

void VqSignalSdkPrivate::reconnectTcp()
{
    if (ConnectManagerListener *connect = service(registry().connectCalls, "zorvi::VqSignalSdk::reconnectTcp", nullptr))
        connect->reconnectTcp();
}

bool VqSignalSdkPrivate::isLogin()
{
    ConnectManagerListener *connect = registry().connectCalls;
    // Tested directly and not through service(), so that asking before initSdk is simply false and
    // logs no refusal.
    return m_initialised && connect && connect->isLogin();
}

bool VqSignalSdkPrivate::isUdp() const
{
    return m_signals && m_signals->isUdp();
}

std::string VqSignalSdkPrivate::getSelfSessionId()
{
    ConnectManagerListener *connect = service(registry().connectCalls, "zorvi::VqSignalSdk::getSelfSessionId", nullptr);
    // An empty id is the answer when there is no connect manager.
    return connect ? connect->getSession().session_id : std::string();
}

// ---- room and members ----

void VqSignalSdkPrivate::joinRoom(const User &user, const std::string &roomId, const std::string &roomName,
                                  ReceiptListener *listener)
{
    UserManagerListener *users = service(registry().userCalls, "zorvi::VqSignalSdk::joinRoom", listener);
    if (!users)
        return;
    m_log.setUserInfo(user.userId(), user.userNickName());
    m_log.setRoomInfo(roomId, roomName, user.role());
    // A copy is needed because the caller's object is const and its ids are overwritten below.
    User self = user;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_role = user.role();
        // The id from the last login wins over the one in user: after login("a7"), joining with a
        // user whose id is "b1" still joins as "a7".
        self.setUserId(m_userId);
        self.setLoginId(m_userId);
        m_roomId = roomId;
        m_roomName = roomName;
    }
    self.setSdk("2");
    // Stored before the room login, so that getSelfUser already has this user when publish reads
    // the user extend from it.
    users->setSelfUser(self);
    users->login(roomId, self.getUserExtendJson(), listener);
}

void VqSignalSdkPrivate::leaveRoom()
{
    UserManagerListener *users = service(registry().userCalls, "zorvi::VqSignalSdk::leaveRoom", nullptr);
    if (!users)
        return;
    users->logout();
    // Taken only after the manager's logout has returned. With both collections empty, a later
    // successful room login finds nothing to send again, so streams of the room just left do not
    // follow into the next one.
    std::lock_guard<std::mutex> guard(m_lock);
    m_streams.clear();
    m_rtmp.clear();
}

bool VqSignalSdkPrivate::isJoinedRoom()
{
    UserManagerListener *users = registry().userCalls;
    return m_initialised && users && users->isJoined();
}

std::string VqSignalSdkPrivate::getUserId() const
{
    // The returned copy is made before the guard is released, so another thread's login cannot
    // change the string halfway through. The getters below rely on the same rule.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_userId;
}

std::string VqSignalSdkPrivate::getCurrentRoomId() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_roomId;
}

std::string VqSignalSdkPrivate::getCurrentRoomName() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_roomName;
}

int VqSignalSdkPrivate::getSelfRole() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_role;
}

void VqSignalSdkPrivate::setRole(int role)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_role = role;
}

User VqSignalSdkPrivate::getSelfUser()
{
    UserManagerListener *users = service(registry().userCalls, "zorvi::VqSignalSdk::getSelfUser", nullptr);
    // A refusal yields a default User; callers cannot tell it from a real answer except through
    // the log.
    return users ? users->getSelfUser() : User();
}

User VqSignalSdkPrivate::getUserBySessionId(const std::string &sessionId)
{
    UserManagerListener *users = service(registry().userCalls, "zorvi::VqSignalSdk::getUserBySessionId", nullptr);
    return users ? users->getUser(sessionId) : User();
}

std::list<User> VqSignalSdkPrivate::getUserList()
{
    UserManagerListener *users = service(registry().userCalls, "zorvi::VqSignalSdk::getUserList", nullptr);
    return users ? users->getUserList() : std::list<User>();
}

void VqSignalSdkPrivate::getUsers(ReceiptListener *listener)
{
    if (UserManagerListener *users = service(registry().userCalls, "zorvi::VqSignalSdk::getUsers", listener))
        users->getUsers(listener);
}

void VqSignalSdkPrivate::updateUser(const User &user, ReceiptListener *listener)
{
    if (UserManagerListener *users = service(registry().userCalls, "zorvi::VqSignalSdk::updateUser", listener))
        users->update(user.getUserExtendJson(), user.getSession_id(), listener);
}

// ---- listeners ----

namespace {

// A template because the managers and the log listener list are unrelated argument types here;
// each only has to offer addListener and removeListener for the given listener.
template<typename Calls, typename Listener> void enrol(Calls *calls, Listener *listener, bool add)
{
    if (add)
        calls->addListener(listener);
    else
        calls->removeListener(listener);
}

} // namespace

void VqSignalSdkPrivate::addChatListener(ChatListener *listener, bool add)
{
    // A null listener is dropped without a log line and never reaches a manager's list. The other
    // listener methods do the same.
    if (!listener)
        return;
    // A listener refused here is not kept for later, so the host has to add it after initSdk.
    // Removals go through the same path and are logged under the add name too.
    if (ChatManagerListener *chats = service(registry().chatCalls, "zorvi::VqSignalSdk::addChatListener", nullptr))
        enrol(chats, listener, add);
}

void VqSignalSdkPrivate::addConnectListener(ConnectListener *listener, bool add)
{
    if (!listener)
        return;
    if (ConnectManagerListener *connect
        = service(registry().connectCalls, "zorvi::VqSignalSdk::addConnectListener", nullptr))
        enrol(connect, listener, add);
}

void VqSignalSdkPrivate::addLogListener(LogListener *listener, bool add)
{
    if (!listener)
        return;
    // The explicit load() yields the plain pointer that service() needs to deduce its type; an
    // atomic would not match.
    if (LogListenerList *logs = service(registry().logListeners.load(), "zorvi::VqSignalSdk::addLogListener", nullptr))
        enrol(logs, listener, add);
}

void VqSignalSdkPrivate::addPkgListener(PkgListener *listener, bool add)
{
    if (!listener)
        return;
    if (PkgManagerListener *pkgs = service(registry().pkgCalls, "zorvi::VqSignalSdk::addPkgListener", nullptr))
        enrol(pkgs, listener, add);
}

void VqSignalSdkPrivate::addRpcListener(RpcListener *listener, bool add)
{
    if (!listener)
        return;
    if (RpcManagerListener *rpcs = service(registry().rpcCalls, "zorvi::VqSignalSdk::addRpcListener", nullptr))
        enrol(rpcs, listener, add);
}

void VqSignalSdkPrivate::addStatusListener(StatusListener *listener, bool add)
{
    if (!listener)
        return;
    if (StatusManagerListener *statuses
        = service(registry().statusCalls, "zorvi::VqSignalSdk::addStatusListener", nullptr))
        enrol(statuses, listener, add);
}

void VqSignalSdkPrivate::addStreamListener(StreamListener *listener, bool add)
{
    if (!listener)
        return;
    if (StreamManagerListener *streams
        = service(registry().streamCalls, "zorvi::VqSignalSdk::addStreamListener", nullptr))
        enrol(streams, listener, add);
}

void VqSignalSdkPrivate::addUserListener(UserListener *listener, bool add)
{
    if (!listener)
        return;
    if (UserManagerListener *users = service(registry().userCalls, "zorvi::VqSignalSdk::addUserListener", nullptr))
        enrol(users, listener, add);
}

// ---- messages and status ----

void VqSignalSdkPrivate::sendBroadcastChat(const std::string &message, ReceiptListener *listener)
{
    if (ChatManagerListener *chats = service(registry().chatCalls, "zorvi::VqSignalSdk::sendBroadcastChat", listener))
        chats->sendBroadcastChat(message, listener);
}

void VqSignalSdkPrivate::sendUnicastChat(const std::string &message, const std::string &receiver,
                                         ReceiptListener *listener)
{
    if (ChatManagerListener *chats = service(registry().chatCalls, "zorvi::VqSignalSdk::sendUnicastChat", listener))
        chats->sendUnicastChat(message, receiver, listener);
}

void VqSignalSdkPrivate::sendPkg(PkgSend kind, const std::string &message, int64_t type, const std::string &receiver,
                                 ReceiptListener *listener)
{
    // Indexed by the value of kind, so the names must stay in the order in which PkgSend declares
    // its kinds. A new kind needs an entry here as well as a case below.
    static const char *const functions[]
        = {"zorvi::VqSignalSdk::sendBroadcastPkg", "zorvi::VqSignalSdk::sendTcpBroadcastPkg",
           "zorvi::VqSignalSdk::sendUnicastPkg"};
    PkgManagerListener *pkgs = service(registry().pkgCalls, functions[int(kind)], listener);
    if (!pkgs)
        return;
    switch (kind) {
    case PkgSend::Broadcast:
        pkgs->sendBroadcastPkg(message, type, listener);
        break;
    case PkgSend::TcpBroadcast:
        pkgs->sendTcpBroadcastPkg(message, type, listener);
        break;
    case PkgSend::Unicast:
        pkgs->sendUnicastPkg(message, type, receiver, listener);
        break;
    }
}

void VqSignalSdkPrivate::sendBroadcastRpc(const std::string &message, const std::string *snapshotKey, int64_t type,
                                          int delay, ReceiptListener *listener)
{
    RpcManagerListener *rpcs = service(registry().rpcCalls, "zorvi::VqSignalSdk::sendBroadcastRpc", listener);
    // A null key selects the overload without a snapshot. Both branches test rpcs, since a refusal
    // has already been reported by service() and nothing more may be sent.
    if (rpcs && snapshotKey)
        rpcs->sendBroadcastRpc(message, *snapshotKey, type, delay, listener);
    else if (rpcs)
        rpcs->sendBroadcastRpc(message, type, delay, listener);
}

void VqSignalSdkPrivate::sendTcpBroadcastRpc(const std::string &message, int64_t type, int delay,
                                             ReceiptListener *listener)
{
    if (RpcManagerListener *rpcs = service(registry().rpcCalls, "zorvi::VqSignalSdk::sendTcpBroadcastRpc", listener))
        rpcs->sendTcpBroadcastRpc(message, type, delay, listener);
}

// The host gives the receiver before the delay; the manager takes the delay first.
void VqSignalSdkPrivate::sendUnicastRpc(UnicastRpc kind, const std::string &message, int64_t type,
                                        const std::string &receiver, int delay, ReceiptListener *listener)
{
    // All three kinds are logged under this one name, so a refusal in the log does not show which
    // public method was called.
    RpcManagerListener *rpcs = service(registry().rpcCalls, "zorvi::VqSignalSdk::sendUnicastRpc", listener);
    if (!rpcs)
        return;
    switch (kind) {
    case UnicastRpc::Http:
        rpcs->sendUnicastRpc(message, type, delay, receiver, listener);
        break;
    case UnicastRpc::Tcp:
        rpcs->sendTcpUnicastRpc(message, type, delay, receiver, listener);
        break;
    case UnicastRpc::Session:
        rpcs->sendUnicastSessionRpc(message, type, delay, receiver, listener);
        break;
    }
}

void VqSignalSdkPrivate::removeSnapshot(const std::string &snapshotKey, ReceiptListener *listener)
{
    if (RpcManagerListener *rpcs = service(registry().rpcCalls, "zorvi::VqSignalSdk::removeSnapshot", listener))
        rpcs->removeSnapshot(snapshotKey, listener);
}

void VqSignalSdkPrivate::sendStatus(const std::string &tag, const std::string &statusExtend, ReceiptListener *listener)
{
    if (StatusManagerListener *statuses = service(registry().statusCalls, "zorvi::VqSignalSdk::sendStatus", listener))
        statuses->pushStatus(tag, statusExtend, listener);
}

void VqSignalSdkPrivate::stopStatus(const std::string &statusId, ReceiptListener *listener)
{
    if (StatusManagerListener *statuses = service(registry().statusCalls, "zorvi::VqSignalSdk::stopStatus", listener))
        statuses->deleteStatus(statusId, listener);
}

// ---- streams, RTMP and media ids ----

void VqSignalSdkPrivate::startPublishStream(const Stream &stream, ReceiptListener *listener)
{
    publishChecked(stream, listener, false);
}

// Differs from startPublishStream only in the last flag, which makes publish use sendOwnStream in
// place of sendStream.
void VqSignalSdkPrivate::publishOwnStream(const Stream &stream, ReceiptListener *receipt)
{
    publishChecked(stream, receipt, true);
}

void VqSignalSdkPrivate::publishChecked(const Stream &stream, ReceiptListener *listener, bool own)
{
    const char *const function = "zorvi::VqSignalSdk::startPublishStream";
    // The && stops at the first refusal, so the listener gets at most one onError for a call.
    if (service(registry().streamCalls, function, listener) && service(registry().userCalls, function, listener))
        publish(stream, listener, own);
}

void VqSignalSdkPrivate::publish(const Stream &stream, ReceiptListener *listener, bool own)
{
    ManagerRegistry &r = registry();
    // Tested again because republish comes here directly, without publishChecked.
    if (!r.streamCalls || !r.userCalls || !r.connectCalls)
        return;
    // Only this copy gets the user extend and session id. The remembered stream stays as the host
    // gave it, so sending it again after a reconnect picks up the session id valid at that time.
    Stream filled = stream;
    filled.setUser_extend(r.userCalls->getSelfUser().getUser_extend());
    filled.setSession_id(r.connectCalls->getSession().session_id);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Each id is listed once. republish passes streams that are already in the list, and
        // without this test every re-join would double it.
        if (std::none_of(m_streams.begin(), m_streams.end(),
                         [&stream](const Stream &own) { return sameStream(own, stream); }))
            m_streams.push_back(stream);
    }
    if (own)
        r.streamCalls->sendOwnStream(filled.getJson(), listener);
    else
        r.streamCalls->sendStream(filled.getJson(), listener);
}

void VqSignalSdkPrivate::stopPublishStream(const Stream &stream, ReceiptListener *listener)
{
    const char *const function = "zorvi::VqSignalSdk::stopPublishStream";
    StreamManagerListener *streams = service(registry().streamCalls, function, listener);
    // The user manager is asked for only if the stream manager was found, so one call causes at
    // most one refusal, and a non-null users means both are there.
    UserManagerListener *users = streams ? service(registry().userCalls, function, listener) : nullptr;
    if (!users)
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto own = std::find_if(m_streams.begin(), m_streams.end(),
                                      [&stream](const Stream &listed) { return sameStream(listed, stream); });
        // Taken off the list before the stop is sent, so a later re-join does not publish it
        // again. A stream that was never listed still has its stop sent.
        if (own != m_streams.end())
            m_streams.erase(own);
    }
    Stream filled = stream;
    filled = users->getSelfUser();
    if (ConnectManagerListener *connect = registry().connectCalls)
        filled.setSession_id(connect->getSession().session_id);
    streams->stopStream(filled.getJson(), listener);
}

void VqSignalSdkPrivate::updateStream(const Stream &stream, ReceiptListener *listener)
{
    if (StreamManagerListener *streams = service(registry().streamCalls, "zorvi::VqSignalSdk::updateStream", listener))
        streams->updateStream(stream.getJson(), listener);
}

// Builds the request text shared by starting and updating a relay. For "12_34" with extra
// {"mode":1} the object holds mode 1, aid 12 and vid 34. An empty result means the id was refused;
// a real request is never empty, as it has at least the two ids.
std::string VqSignalSdkPrivate::rtmpRequest(const std::string &streamId, const std::string &extraJson) const
{
    const std::vector<std::string> pieces = splitString(streamId, "_");
    int aid = 0;
    int vid = 0;
    // There must be exactly two pieces, both passing readStreamIdPiece: "12", "12_34_5" and "12_x"
    // are all refused.
    if (pieces.size() != 2 || !readStreamIdPiece(pieces[0], aid) || !readStreamIdPiece(pieces[1], vid)) {
        log(__LINE__, "zorvi::VqSignalSdk::startRtmp", "VqSignalSdk:not a stream id:" + streamId);
        return std::string();
    }
    Json::Value request(Json::objectValue);
    Json::Value extra;
    // Extra text that is no JSON object adds nothing.
    if (!extraJson.empty() && parseJson(extraJson, extra) && extra.isObject())
        request = extra;
    // Written after the extra members, so an aid or vid inside the extra text cannot replace the
    // ids taken from the stream id.
    request["aid"] = aid;
    request["vid"] = vid;
    return jsonToText(request);
}

void VqSignalSdkPrivate::startRtmp(const std::string &streamId, const std::string &extraJson, ReceiptListener *listener)
{
    StreamManagerListener *streams = service(registry().streamCalls, "zorvi::VqSignalSdk::startRtmp", listener);
    if (!streams)
        return;
    const std::string request = rtmpRequest(streamId, extraJson);
    // Leaving here keeps a refused id out of m_rtmp, so it is never sent again on a re-join.
    if (request.empty())
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Starting the same stream id again replaces the saved request, so a re-join sends one
        // request for each id, the latest one started.
        m_rtmp[streamId] = request;
    }
    streams->sendRtmp(request, listener);
}

void VqSignalSdkPrivate::updateRtmp(const std::string &streamId, const std::string &extraJson,
                                    ReceiptListener *listener)
{
    StreamManagerListener *streams = service(registry().streamCalls, "zorvi::VqSignalSdk::updateRtmp", listener);
    if (!streams)
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Only relays that were started and not stopped are updated. The lock covers just this
        // lookup and is released before the request is built and sent.
        if (m_rtmp.find(streamId) == m_rtmp.end())
            return;
    }
    const std::string request = rtmpRequest(streamId, extraJson);
    if (!request.empty())
        streams->updateRtmp(request, listener);
}

void VqSignalSdkPrivate::stopRtmp(const std::string &streamId, ReceiptListener *listener)
{
    StreamManagerListener *streams = service(registry().streamCalls, "zorvi::VqSignalSdk::stopRtmp", listener);
    if (!streams)
        return;
    std::string request;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = m_rtmp.find(streamId);
        if (found == m_rtmp.end())
            return;
        // Copied and erased under one lock, so of two threads stopping the same relay only one
        // finds it and sends the stop. The stop carries the text saved at the start, including its
        // extra members.
        request = found->second;
        m_rtmp.erase(found);
    }
    streams->stopRtmp(request, listener);
}

std::string VqSignalSdkPrivate::getMediaIdsJson() const
{
    Json::Value request(Json::objectValue);
    {
        // One lock covers all three fields, so the room, user and role belong to the same moment
        // even if joinRoom runs on another thread.
        std::lock_guard<std::mutex> guard(m_lock);
        request["room_id"] = m_roomId;
        request["user_id"] = m_userId;
        request["role"] = m_role;
    }
    request["app_key"] = m_runtime.appKey();
    return jsonToText(request);
}

void VqSignalSdkPrivate::getMediaIds()
{
    if (StreamManagerListener *streams = service(registry().streamCalls, "zorvi::VqSignalSdk::getMediaIds", nullptr))
        streams->getMediaIs(getMediaIdsJson(), 20);
}

// ---- re-join ----

void VqSignalSdkPrivate::onLoginResult(bool ok, const std::string &)
{
    // A failed login leaves the remembered streams untouched for the next successful one.
    if (!ok)
        return;
    bool none = true;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // On a first join nothing has been published yet, so no thread is started.
        none = m_streams.empty();
    }
    // Runs on a worker so that the delay in republish does not hold up the thread delivering the
    // login result.
    if (!none)
        m_work.startThread([this] { republish(); });
}

// The own streams, each followed by a member query, then the RTMP relays; a
// pass without own streams sends nothing.
void VqSignalSdkPrivate::republish()
{
    // A false result ends the pass before anything is sent.
    if (!m_work.sleepFor(sdkConfig().republishDelayMs))
        return;
    std::list<Stream> streams;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Copied because publish takes m_lock itself, and holding it through the loop would
        // deadlock. Copying after the delay also leaves out streams stopped in the meantime.
        streams = m_streams;
    }
    if (streams.empty())
        return;
    ManagerRegistry &r = registry();
    for (const Stream &stream : streams) {
        // No host call is waiting for this, so there is no listener to pass.
        publish(stream, nullptr);
        if (r.userCalls)
            r.userCalls->getUsers(nullptr);
    }
    std::map<std::string, std::string> relays;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Read only after the streams have gone out, so a relay stopped during that time is not
        // started again.
        relays = m_rtmp;
    }
    if (!r.streamCalls)
        return;
    // The value is the complete request text saved by startRtmp, so nothing has to be parsed or
    // rebuilt here.
    for (const auto &relay : relays)
        r.streamCalls->sendRtmp(relay.second, nullptr);
}

} // namespace zorvi
