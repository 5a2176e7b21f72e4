// The stream manager's own streams, RTMP relays and media ids.
#include "v3/manager/streammanager.h"

#include "sdkconfig.h"
#include "sdkruntime.h"
#include "util/sdkjson.h"
#include "util/secretmask.h"
#include "v3/entity/signalbodies.h"
#include "v3/entity/streambean.h"
#include "v3/listener/roomwaitreceipt.h"
#include "v3/listener/statusmanagerlistener.h"
#include "v3/listener/usermanagerlistener.h"
#include "v3/manager/replycheck.h"
#include "v3/manager/requestkind.h"

#include "vqmediasdk/receiptlistener.h"

namespace zorvi {

namespace {

const char *const streammanagerLog = "streammanager";
const char *const mediaIdPath = "only/index.do";
const unsigned publishType = 1011;
const unsigned mediaIdType = 1015;
// Both delete kinds use the same path and number and differ in the function name and the log
// texts. They have to live as long as the program, because postDelete's queued task keeps only a
// reference to its kind.
const RequestKind stopStreamKind {"zorvi::StreamManager::stopStream", "room/status/delete.do", 1012,
                                  "StreamManager:public stream was successful", "StreamManager:public stream failed"};
const RequestKind stopRtmpKind {"zorvi::StreamManager::stopRtmp", "room/status/delete.do", 1012,
                                "StreamManager:stop rtmp was successful", "StreamManager:stop rtmp stream failed"};

// Gives an empty text when the reply is not JSON. Callers have to test for that before they use
// the id as a map value or report a publish as done.
std::string statusIdIn(const std::string &reply)
{
    Json::Value root;
    std::string statusId;
    if (parseJson(reply, root))
        readText(root, "status_id", statusId);
    return statusId;
}

} // namespace

// Reads both numbers leniently and joins them, so {"aid":12,"vid":3} gives "12_3". sendRtmp,
// stopRtmp and updateRtmp all go through this function, so texts that differ in other fields still
// name the same relay.
std::string relayKeyOf(const std::string &rtmpJson)
{
    Json::Value root;
    if (!parseJson(rtmpJson, root))
        return {};
    return std::to_string(lenientInt(member(root, "aid"))) + "_" + std::to_string(lenientInt(member(root, "vid")));
}

StreamManager::StreamManager(ManagerRegistry &registry, ServerState &servers, DiagnosticsLog &diagnostics)
    : Manager<StreamListener *>(true)
    , m_registry(registry)
    , m_http(registry, servers, diagnostics)
    , m_publishTries(statusAddTries)
{
    // Looked up once, here: the user manager has to be in the registry before this object is
    // built, or it is not asked to report fetched members to onGetUser.
    if (UserManagerListener *users = m_registry.userCalls)
        users->addGetUserListener(this);
}

StreamManager::~StreamManager()
{
    // The queued tasks and retry threads capture this object, so they have to end while its
    // members still exist. Waiting in the destructor body comes before any member is destroyed.
    stopWork();
}

void StreamManager::stopWork()
{
    m_work.stopAndWait();
}

// A missing user manager counts as being outside the room. The answer holds only for the moment of
// the call: a task queued afterwards does not ask again.
bool StreamManager::joined(const char *function) const
{
    UserManagerListener *users = m_registry.userCalls;
    if (users && users->isJoined())
        return true;
    logLine(streammanagerLog, __LINE__, function, "ChatManager:Please login to the room first");
    return false;
}

SessionView StreamManager::session() const
{
    ConnectManagerListener *connection = m_registry.connectCalls;
    return connection ? connection->getSession() : SessionView();
}

// Publishing, stopping and updating all derive the stream id here, so their map keys agree for the
// same stream text. The id is worked out anew on each call from the session of that moment.
std::string StreamManager::ownStreamId(const std::string &streamJson) const
{
    return StreamBean(streamJson, session().session_id, std::string()).toStream().getStreamId();
}

// The map passed in has to be one that m_stateLock guards. Finding and erasing happen under one
// lock, so of two stops of the same stream the first gets, say, "77" and the second an empty text,
// and only one delete is posted. Updates pass false, since the entry stays in use.
std::string StreamManager::statusIdOf(std::map<std::string, std::string> &ids, const std::string &key, bool take)
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    const auto found = ids.find(key);
    if (found == ids.end())
        return {};
    std::string statusId = found->second;
    if (take)
        ids.erase(found);
    return statusId;
}

void StreamManager::postRequest(const char *function, const std::string &body, std::function<void()> task)
{
    try {
        // track() ties the task to m_work, which is how stopWork can wait for it. The pool has a
        // single worker, so requests are sent in the order they were posted.
        m_requests.post(m_work.track(std::move(task)));
    } catch (const std::exception &error) {
        // A request that cannot be queued ends here and the exception does not reach the caller.
        // The body carries the session token, so it is masked before it is logged.
        logLine(streammanagerLog, __LINE__, function, std::string(error.what()) + maskSecrets(body));
    }
}

// ---- publish ----

void StreamManager::sendStream(const std::string &streamJson)
{
    sendStream(streamJson, nullptr);
}

// The facade lists a stream before it asks, and publishes its list again
// after every join: a publish the SDK asked for itself while the room was
// being joined (again) is answered by that one.
void StreamManager::sendStream(const std::string &streamJson, ReceiptListener *listener)
{
    const char *const function = "zorvi::StreamManager::sendStream";
    const std::string streamId = ownStreamId(streamJson);
    if (!joined(function)) {
        // Only a listener of this kind is kept. Without a stream id there would be no key by which
        // a later publish could find it.
        if (auto *waiting = dynamic_cast<RoomWaitReceipt *>(listener); waiting && !streamId.empty())
            awaitRoom(streamId, waiting);
        return;
    }
    // Only a publish without a listener picks up the waiting one. A publish that brings its own
    // leaves the entry where it is for a later publish. Taking it out under the lock keeps two
    // publishes from answering it twice.
    if (!listener) {
        std::lock_guard<std::mutex> guard(m_stateLock);
        const auto waiting = m_awaitingRoom.find(streamId);
        if (waiting != m_awaitingRoom.end()) {
            listener = waiting->second;
            m_awaitingRoom.erase(waiting);
        }
    }
    const std::string token = m_http.sessionToken();
    Json::Value object(Json::objectValue);
    object["session_token"] = token;
    object["status_extend"] = streamJson;
    object["tag"] = "stream";
    const std::string body = jsonToText(object);
    // The token goes along with the body, so a refusal is checked against the session the request
    // was built with, even if the session was renewed while the task stood in the queue.
    postRequest(function, body,
                [this, streamJson, listener, body, token] { publishTask(streamJson, listener, body, token); });
}

// The stream's next publish answers one listener: a second publish of the
// stream outside the room takes the place of the first, which is answered as
// failed. A retry of a failed transfer brings the listener already waiting.
void StreamManager::awaitRoom(const std::string &streamId, RoomWaitReceipt *listener)
{
    ReceiptListener *displaced = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        // A new key starts with a null pointer, so the first listener displaces nobody. The
        // comparison below keeps a retry that brings the same listener from failing itself.
        ReceiptListener *&waiting = m_awaitingRoom[streamId];
        if (waiting != listener)
            displaced = waiting;
        waiting = listener;
    }
    // Called after the lock is released: a listener that publishes or stops a stream from its
    // callback would need the same lock again.
    if (displaced)
        displaced->onError();
}

void StreamManager::publishTask(const std::string &streamJson, ReceiptListener *listener, const std::string &body,
                                const std::string &token)
{
    const char *const function = "zorvi::StreamManager::publishTask";
    const HttpResult result = m_http.post(m_http.url(statusAddPath), body);
    const std::string status = std::to_string(result.code);
    // An empty body counts as a failed transfer even when the transfer itself went through, so it
    // leads to the retry below and not to the reply check.
    if (result.ok && !result.body.empty()) {
        const std::string failedLine = "StreamManager:public stream failed" + result.body + " code:" + status
            + "url:" + m_http.url(statusAddPath) + " json:" + maskSecrets(body);
        const int code = ReplyCheck(result.body);
        if (code == 0) {
            // Any accepted reply gives the shared tries back, even one without an id. A refusal
            // neither uses up a try nor restores one.
            m_publishTries.reset();
            const std::string statusId = statusIdIn(result.body);
            // Without a status id the stream could not be withdrawn or updated later, so the
            // publish is reported as failed and is not tried again.
            if (statusId.empty()) {
                logLine(streammanagerLog, __LINE__, function, failedLine);
                if (listener)
                    listener->onError(result.body + "id is empty" + "url:" + m_http.url(statusAddPath));
                return;
            }
            const std::string streamId = ownStreamId(streamJson);
            ReceiptListener *pending = nullptr;
            {
                std::lock_guard<std::mutex> guard(m_stateLock);
                if (!streamId.empty())
                    m_published[streamId] = statusId;
                // An earlier publish of this stream may have been refused for its session and left
                // its listener here. This success answers it too, so one reply can call two
                // listeners. Both are called once the lock is released.
                const auto waiting = m_pending.find(streamId);
                if (waiting != m_pending.end()) {
                    pending = waiting->second;
                    m_pending.erase(waiting);
                }
            }
            logLine(streammanagerLog, __LINE__, function, "StreamManager:public stream was successful" + statusId);
            if (listener)
                listener->onSuccess();
            if (pending)
                pending->onSuccess();
            return;
        }
        m_http.checkSession(result.body, token);
        logLine(streammanagerLog, __LINE__, function, failedLine);
        // Waits by stream id: the renewed session publishes the stream again
        // under its own session id, so with a text of its own.
        const std::string streamId = ownStreamId(streamJson);
        // The listener is stored while this task still holds the only request worker. A publish
        // made by a renewed session queues behind it and will find the entry.
        if (code == 5 && !streamId.empty()) {
            bool stored = false;
            {
                std::lock_guard<std::mutex> guard(m_stateLock);
                // emplace leaves an existing entry alone. A second refusal for the same stream
                // therefore gets false, and its own listener hears onError below while the first
                // one goes on waiting.
                stored = m_pending.emplace(streamId, listener).second;
            }
            if (stored) {
                logLine(streammanagerLog, __LINE__, function, "StreamManager: disconnect ,reconnect");
                return;
            }
        }
        if (listener)
            listener->onError(result.body + "code:" + status + "url:" + m_http.url(statusAddPath));
        return;
    }
    m_http.transferFailed(publishType, body, result);
    // Counted with or without a listener, because all publishes share the tries. One stream's
    // failures can use up the tries of another.
    const bool lastTry = m_publishTries.fail();
    if (lastTry && listener)
        listener->onError(result.body + "code:" + status + "url:" + m_http.url(statusAddPath));
    logLine(streammanagerLog, __LINE__, function, "StreamManager:public stream failed" + result.toString());
    if (lastTry)
        return;
    // The pause runs on a thread of its own, since sleeping on the single request worker would
    // hold up every other request. When sleepFor returns false nothing is sent. Going through
    // sendStream again checks the room anew and builds the body with the token valid by then.
    m_work.startThread([this, streamJson, listener] {
        if (m_work.sleepFor(sdkConfig().publishRetryDelayMs))
            sendStream(streamJson, listener);
    });
}

void StreamManager::stopStream(const std::string &streamJson)
{
    stopStream(streamJson, nullptr);
}

void StreamManager::stopStream(const std::string &streamJson, ReceiptListener *listener)
{
    const std::string streamId = ownStreamId(streamJson);
    // Comes before the room check because a listener in m_awaitingRoom belongs to a stream that
    // was published outside the room. Returning first would leave it unanswered.
    failWaiting([&streamId](const std::string &waiting) { return waiting == streamId; });
    if (!joined(stopStreamKind.function))
        return;
    // The id is taken out at once, so a repeated stop finds nothing and sends nothing. A stream
    // without an id ends here without a call to the listener.
    const std::string statusId = statusIdOf(m_published, streamId, true);
    if (!statusId.empty())
        postDelete(stopStreamKind, "stopStream:id:", statusId, listener);
}

// A publish that waits for the room or for a renewed session and will not
// be made is answered as failed: its listener would otherwise wait for ever.
void StreamManager::failWaiting(const std::function<bool(const std::string &streamId)> &dropped)
{
    // Listeners are gathered under the lock and called after it is released, because their
    // callbacks may come back into this manager. Erasing them first also means that no other path
    // can answer them again.
    std::vector<ReceiptListener *> failed;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        for (std::map<std::string, ReceiptListener *> *waiting : {&m_awaitingRoom, &m_pending}) {
            for (auto it = waiting->begin(); it != waiting->end();) {
                if (dropped(it->first)) {
                    failed.push_back(it->second);
                    // erase returns the next entry, so the iterator moves forward only in the
                    // other branch. Advancing in both would skip the entry after each dropped one.
                    it = waiting->erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    for (ReceiptListener *listener : failed) {
        // m_pending may hold null: a publish without a listener that was refused for its session
        // is stored as well.
        if (listener)
            listener->onError();
    }
}

// An own entry's id is forgotten once its delete is posted, whatever comes
// of it.
void StreamManager::postDelete(const RequestKind &kind, const char *idLine, const std::string &statusId,
                               ReceiptListener *listener)
{
    const std::string token = m_http.sessionToken();
    Json::Value object(Json::objectValue);
    object["session_token"] = token;
    object["status_id"] = statusId;
    const std::string body = jsonToText(object);
    logLine(streammanagerLog, __LINE__, kind.function, idLine + statusId);
    // The kind is captured by reference and has to outlive the queued task, so pass a constant of
    // this file and not a local object. sendConfirmed gets the listener, which is not called here.
    postRequest(kind.function, body, [this, &kind, listener, body, token] {
        m_http.sendConfirmed(streammanagerLog, kind, body, token, listener);
    });
}

void StreamManager::updateStream(const std::string &streamJson, ReceiptListener *listener)
{
    if (!joined("zorvi::StreamManager::updateStream"))
        return;
    // The id stays in the map, so further updates and the final stop still find it. For a stream
    // not published from here the id is empty.
    const std::string statusId = statusIdOf(m_published, ownStreamId(streamJson), false);
    if (StatusManagerListener *statuses = m_registry.statusCalls)
        statuses->updateStatus(statusId, streamJson, listener);
}

// ---- RTMP relays ----

void StreamManager::sendRtmp(const std::string &rtmpJson, ReceiptListener *listener)
{
    const char *const function = "zorvi::StreamManager::sendRtmp";
    if (!joined(function))
        return;
    const std::string token = m_http.sessionToken();
    Json::Value object(Json::objectValue);
    object["session_token"] = token;
    object["status_extend"] = rtmpJson;
    object["tag"] = "rtmp";
    const std::string body = jsonToText(object);
    logLine(streammanagerLog, __LINE__, function, "StreamManager:public stream" + maskSecrets(body));
    postRequest(function, body, [this, rtmpJson, listener, body, token] { rtmpTask(rtmpJson, listener, body, token); });
}

// Unlike publishTask, this makes a single attempt: a failed transfer is reported at once, and the
// shared publish tries are neither used nor restored.
void StreamManager::rtmpTask(const std::string &rtmpJson, ReceiptListener *listener, const std::string &body,
                             const std::string &token)
{
    const char *const function = "zorvi::StreamManager::rtmpTask";
    const HttpResult result = m_http.post(m_http.url(statusAddPath), body);
    if (!result.ok || result.body.empty()) {
        m_http.transferFailed(publishType, body, result);
        if (listener) {
            listener->onError();
            logLine(streammanagerLog, __LINE__, function, "StreamManager:public stream failed");
        }
        return;
    }
    if (ReplyCheck(result.body) != 0) {
        m_http.replyRefused(publishType, body, result, token);
        logLine(streammanagerLog, __LINE__, function, "StreamManager:public stream failed" + result.body);
        if (listener)
            listener->onError(result.body);
        return;
    }
    const std::string statusId = statusIdIn(result.body);
    const std::string key = relayKeyOf(rtmpJson);
    // Text that is not JSON has no key, and an entry without an id could not be addressed, so
    // neither is remembered. stopRtmp then finds nothing to withdraw.
    if (!statusId.empty() && !key.empty()) {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_relays[key] = statusId;
    }
    logLine(streammanagerLog, __LINE__, function, "StreamManager:rtmp stream was successful" + result.body);
    if (listener)
        listener->onSuccess();
}

void StreamManager::stopRtmp(const std::string &rtmpJson, ReceiptListener *listener)
{
    if (!joined(stopRtmpKind.function))
        return;
    // Relays have no listeners waiting for the room or a session, so there is nobody to answer
    // before the room check, as stopStream has to do.
    const std::string statusId = statusIdOf(m_relays, relayKeyOf(rtmpJson), true);
    if (!statusId.empty())
        postDelete(stopRtmpKind, "stopStream rtmp:id:", statusId, listener);
}

void StreamManager::updateRtmp(const std::string &rtmpJson, ReceiptListener *listener)
{
    if (!joined("zorvi::StreamManager::updateRtmp"))
        return;
    // The entry is left in place because the relay goes on under the same status id and stopRtmp
    // will still need it.
    const std::string statusId = statusIdOf(m_relays, relayKeyOf(rtmpJson), false);
    if (StatusManagerListener *statuses = m_registry.statusCalls)
        statuses->updateStatus(statusId, rtmpJson, listener);
}

// ---- media ids ----

// The media SDK asks whenever its pool runs low: a burst makes one request.
void StreamManager::getMediaIs(const std::string &indexExtend, int count)
{
    const char *const function = "zorvi::StreamManager::getMediaIs";
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        // The flag lets the first call through whatever the steady clock reads, as the unset time
        // alone could look recent. With an interval of 1000 ms, calls at 0, 400 and 1000 ms send
        // the first and the third, since exactly one interval is enough.
        if (m_mediaIdsAsked && now - m_mediaIdsAskedAt < std::chrono::milliseconds(sdkConfig().mediaIdIntervalMs))
            return;
        m_mediaIdsAsked = true;
        // The time is noted before anything is sent and under the same lock as the test, so two
        // threads cannot both pass. A request that later fails still uses up its interval.
        m_mediaIdsAskedAt = now;
    }
    Json::Value object(Json::objectValue);
    object["index_extend"] = indexExtend;
    object["num"] = count;
    object["session_token"] = m_http.sessionToken();
    object["tag"] = "media";
    const std::string body = jsonToText(object);
    logLine(streammanagerLog, __LINE__, function, "StreamManager:getMediaIs start");
    postRequest(function, body, [this, body] { mediaIdTask(body); });
}

// Failures are only logged and nothing is tried again here; new ids need another getMediaIs call
// once the interval is over.
void StreamManager::mediaIdTask(const std::string &body)
{
    const char *const function = "zorvi::StreamManager::mediaIdTask";
    const HttpResult result = m_http.post(m_http.url(mediaIdPath), body);
    if (!result.ok || result.body.empty()) {
        m_http.transferFailed(mediaIdType, body, result);
        logLine(streammanagerLog, __LINE__, function, "StreamManager:getMediaIs rtmp stream failed");
        return;
    }
    logLine(streammanagerLog, __LINE__, function, "StreamManager:getMediaIs rtmp" + result.body);
    const MediaIdReply reply = readMediaIds(result.body);
    // A reply that could not be read is logged as such, while a readable one without ids ends
    // quietly below. In neither case do the listeners hear anything, so onMediaIds is not called
    // with an empty list.
    if (!reply.json) {
        logLine(streammanagerLog, __LINE__, function, "StreamManager:getMediaIs json failed");
        return;
    }
    if (reply.ids.empty())
        return;
    notify([&reply](StreamListener *listener) { listener->onMediaIds(reply.ids); });
}

} // namespace zorvi
