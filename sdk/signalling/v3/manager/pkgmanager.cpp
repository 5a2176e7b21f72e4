/*
 * Sends packages to the other members of a room or to one session, either as an HTTP request run
 * on a thread pool or as a signalling frame handed over on the caller's thread. Each send first
 * asks the user manager whether a room is joined, and otherwise returns without calling the
 * receipt listener. Incoming packages are parsed in onPkgMessage and passed to the registered
 * listeners. Pool jobs are tracked so that stopWork can wait for them.
 */
#include "v3/manager/pkgmanager.h"

#include "sdkruntime.h"
#include "signal/signalframe.h"
#include "signal/signalmanager.h"
#include "util/sdkjson.h"
#include "util/threadpool.h"
#include "v3/entity/signalbodies.h"
#include "v3/listener/usermanagerlistener.h"
#include "v3/manager/replycheck.h"

#include "vqmediasdk/pkg.h"
#include "vqmediasdk/receiptlistener.h"

namespace zorvi {

namespace {

const char *const pkgmanagerLog = "pkgmanager";

const RequestKind pkgBroadcast {"zorvi::PkgManager::sendBroadcastPkg", "room/pkg/broadcast.do", 1020,
                                "PkgManager:The broadcast RPC was successful", "PkgManager:The broadcast RPC failed"};
const RequestKind pkgUnicast {"zorvi::PkgManager::sendUnicastPkg", "room/pkg/unicast.do", 1019,
                              "PkgManager:The sendUnicastPkg RPC was successful",
                              "PkgManager:The sendUnicastPkg RPC failed"};

// The package travels as the text of its JSON object, not as an object.
Json::Value outer(const std::string &message, int64_t type)
{
    Json::Value inner(Json::objectValue);
    inner["message"] = message;
    inner["type"] = Json::Int64(type);
    Json::Value body(Json::objectValue);
    // For message "hi" and type 3, the value of "body" is a string holding an object with those
    // two fields, so a reader has to parse twice.
    body["body"] = jsonToText(inner);
    return body;
}

Json::Value onlySession(const std::string &token)
{
    Json::Value ids(Json::arrayValue);
    ids.append(token);
    return ids;
}

} // namespace

PkgManager::PkgManager(ManagerRegistry &registry, ServerState &servers, DiagnosticsLog &diagnostics,
                       SignalManager &signals)
    : m_registry(registry)
    , m_http(registry, servers, diagnostics)
    , m_signals(signals)
{ }

PkgManager::~PkgManager()
{
    // Pool jobs hold `this`, so they must end before the members they use are destroyed.
    stopWork();
}

void PkgManager::stopWork()
{
    m_work.stopAndWait();
}

bool PkgManager::inRoom(const char *function) const
{
    // A missing user manager counts as not joined, which covers the time when the registry is
    // empty.
    UserManagerListener *users = m_registry.userCalls;
    if (users && users->isJoined())
        return true;
    logLine(pkgmanagerLog, __LINE__, function, "RpcManager:Please login to the room first");
    return false;
}

void PkgManager::sendBroadcastPkg(const std::string &message, int64_t type, ReceiptListener *listener)
{
    if (!inRoom(pkgBroadcast.function))
        return;
    // Read once, so the excluded id and the session_token of the request stay the same even if the
    // session changes meanwhile.
    const std::string token = m_http.sessionToken();
    Json::Value body = outer(message, type);
    // The server needs the sender's token here to leave the sender out.
    body["other_than_session_ids"] = onlySession(token);
    post(pkgBroadcast, std::move(body), token, listener);
}

void PkgManager::sendUnicastPkg(const std::string &message, int64_t type, const std::string &receiver,
                                ReceiptListener *listener)
{
    if (!inRoom(pkgUnicast.function))
        return;
    Json::Value body = outer(message, type);
    body["to_session_id"] = receiver;
    post(pkgUnicast, std::move(body), m_http.sessionToken(), listener);
}

void PkgManager::post(const RequestKind &kind, Json::Value body, const std::string &token, ReceiptListener *listener)
{
    body["session_token"] = token;
    // `kind` is captured by reference, which works because the callers pass namespace-scope
    // constants; a temporary would be gone when the job runs. The listener is a raw pointer and
    // must stay alive until request() has finished with it.
    getHttpThreadPool()->post(m_work.track(
        [this, &kind, text = jsonToText(body), token, listener] { request(kind, text, token, listener); }));
}

void PkgManager::request(const RequestKind &kind, const std::string &body, const std::string &token,
                         ReceiptListener *listener)
{
    const std::string url = m_http.url(kind.path);
    const HttpResult result = m_http.post(url, body);
    if (!result.ok) {
        m_http.transferFailed(kind.errorType, body, result);
        const std::string text = result.body + "code:" + std::to_string(result.code) + "url:" + url;
        if (listener)
            listener->onError(text);
        logLine(pkgmanagerLog, __LINE__, kind.function, kind.failureText + text);
        return;
    }
    // A completed transfer can still carry a refusal; only 0 counts as success. The token passed
    // on is the one this request was sent with, not the current one.
    if (ReplyCheck(result.body) != 0) {
        m_http.replyRefused(kind.errorType, body, result, token);
        if (listener)
            listener->onError(result.body);
        logLine(pkgmanagerLog, __LINE__, kind.function, kind.failureText + result.body);
        return;
    }
    logLine(pkgmanagerLog, __LINE__, kind.function, kind.successText);
    if (listener)
        listener->onSuccess();
}

void PkgManager::sendTcpBroadcastPkg(const std::string &message, int64_t type, ReceiptListener *listener)
{
    if (!inRoom("zorvi::PkgManager::sendTcpBroadcastPkg"))
        return;
    Json::Value body = outer(message, type);
    const std::string token = m_http.sessionToken();
    {
        std::lock_guard<std::mutex> guard(m_excludedLock);
        // The exclusion list goes out once per token: with token "A" the first broadcast carries
        // it and the second does not, until the token changes or resetExcludedSession clears the
        // record. Checking and storing under one lock lets only one of two simultaneous broadcasts
        // add it.
        if (m_excludedSession.empty() || m_excludedSession != token) {
            m_excludedSession = token;
            body["other_than_session_ids"] = onlySession(token);
        }
    }
    sendFrame(MsgBroadcastPkg, body, listener);
}

void PkgManager::sendTcpUnicastPkg(const std::string &message, int64_t type, const std::string &receiver,
                                   ReceiptListener *listener)
{
    if (!inRoom("zorvi::PkgManager::sendTcpUnicastPkg"))
        return;
    Json::Value body = outer(message, type);
    body["to_session_id"] = receiver;
    sendFrame(MsgUnicastPkg, body, listener);
}

void PkgManager::sendFrame(uint8_t type, const Json::Value &body, ReceiptListener *listener)
{
    const std::string frame = SignalFrame::build(type, jsonToText(body));
    // The listener is called before this method returns, judging by the signal manager's result
    // alone; no server reply is awaited here.
    const int result = m_signals.sendFrame(frame.data(), int(frame.size()), 1, m_signals.nextMsgId());
    if (!listener)
        return;
    if (result == 0)
        listener->onSuccess();
    else
        listener->onError();
}

void PkgManager::addListener(PkgListener *listener)
{
    // The qualified name is needed: a plain addListener would call this method again without end.
    Manager<PkgListener *>::addListener(listener);
}

void PkgManager::removeListener(PkgListener *listener)
{
    Manager<PkgListener *>::removeListener(listener);
}

void PkgManager::clearListeners()
{
    Manager<PkgListener *>::clearListeners();
}

void PkgManager::resetExcludedSession()
{
    std::lock_guard<std::mutex> guard(m_excludedLock);
    m_excludedSession.clear();
}

void PkgManager::onPkgMessage(const std::string &body)
{
    // Parsed once, then shared by reference with each listener during the call; a listener that
    // needs the package later must copy it.
    const Pkg pkg = readPkgFrame(body);
    notify([&pkg](PkgListener *listener) { listener->onPkgReceive(pkg); });
}

} // namespace zorvi
