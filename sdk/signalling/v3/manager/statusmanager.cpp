/*
 * Sends requests to add, delete and update statuses, and keeps the statuses the server has
 * announced, grouped by tag. Each public call checks that the user is in the room, builds a JSON
 * body with the session token and posts the request to the shared HTTP pool; a failed push or
 * update enters its public call again after a delay. Sending does not change m_statuses: only the
 * onSecretStatus methods do, under m_statusLock, and they then tell the listeners. Updates of
 * entries tagged "stream" are also passed to the stream manager.
 */
#include "v3/manager/statusmanager.h"

#include "sdkconfig.h"
#include "sdkruntime.h"
#include "util/sdkjson.h"
#include "util/secretmask.h"
#include "util/threadpool.h"
#include "v3/entity/streambean.h"
#include "v3/listener/usermanagerlistener.h"
#include "v3/manager/replycheck.h"
#include "v3/manager/requestkind.h"

#include "vqmediasdk/receiptlistener.h"

namespace zorvi {

namespace {

const char *const statusmanagerLog = "statusmanager";
const char *const pushName = "zorvi::StatusManager::pushStatus";
const char *const deleteName = "zorvi::StatusManager::deleteStatus";
const char *const updateName = "zorvi::StatusManager::updateStatus";
const char *const updatePath = "room/status/update.do";
const unsigned pushType = 1011;
const unsigned updateType = 1014;
const RequestKind deleteKind {"zorvi::StatusManager::deleteTask", "room/status/delete.do", 1012,
                              "StatusManager:deleteStatus was successful", "StatusManager:deleteStatus failed"};

Status statusOf(const std::string &sessionId, const std::string &statusId, const std::string &tag,
                const std::string &statusExtend)
{
    Status status;
    status.setSession_id(sessionId);
    status.setStatus_id(statusId);
    status.setTag(tag);
    status.setStatus_extend(statusExtend);
    return status;
}

} // namespace

// Pushes and updates have separate counters with the same limit, so failing updates do not use up
// the tries of pushes. The counters belong to the manager and not to a request, so several pushes
// that fail at the same time count together.
StatusManager::StatusManager(ManagerRegistry &registry, ServerState &servers, DiagnosticsLog &diagnostics)
    : Manager<StatusListener *>(true)
    , m_registry(registry)
    , m_http(registry, servers, diagnostics)
    , m_pushTries(statusAddTries)
    , m_updateTries(statusAddTries)
{ }

StatusManager::~StatusManager()
{
    // Posted tasks and retry threads capture `this`, so they have to end before the members go
    // away.
    stopWork();
}

void StatusManager::stopWork()
{
    m_work.stopAndWait();
}

bool StatusManager::joined(const char *function, ReceiptListener *listener)
{
    // A registry without a user manager counts as not joined. The listener hears onError right
    // here on the caller's thread, before any request exists.
    UserManagerListener *users = m_registry.userCalls;
    if (users && users->isJoined())
        return true;
    logLine(statusmanagerLog, __LINE__, function, "StatusManager:Please login to the room first");
    if (listener)
        listener->onError();
    return false;
}

// `body` is used only for the log line written when the pool does not take the task, and is masked
// there because it contains the session token.
void StatusManager::post(const char *function, const std::string &body, std::function<void()> task)
{
    try {
        getHttpThreadPool()->post(m_work.track(std::move(task)));
    } catch (const std::exception &error) {
        logLine(statusmanagerLog, __LINE__, function, std::string(error.what()) + maskSecrets(body));
    }
}

void StatusManager::postNotice(std::function<void(StatusListener *)> notice)
{
    try {
        // The notice runs later on the manager's own pool, so it is moved into the task and must
        // hold its data by value; a reference to a local of the caller would be dangling by then.
        pool()->post(m_work.track([this, notice = std::move(notice)] { notify(notice); }));
    } catch (const std::exception &) {
        // The manager is going away; so are its listeners' notices.
    }
}

void StatusManager::retryLater(std::function<void()> call)
{
    // The delay runs on a separate thread and leaves the HTTP workers free. A false result from
    // sleepFor drops the call.
    m_work.startThread([this, call = std::move(call)] {
        if (m_work.sleepFor(sdkConfig().statusRetryDelayMs))
            call();
    });
}

std::list<Status> StatusManager::getStatusList(const std::string &tag)
{
    if (tag.empty())
        return {};
    // The list is returned as a copy made under the lock, so the caller can walk through it while
    // notices go on changing the original. find is used because operator[] would create an empty
    // list for an unknown tag.
    std::lock_guard<std::mutex> guard(m_statusLock);
    const auto found = m_statuses.find(tag);
    return found == m_statuses.end() ? std::list<Status>() : found->second;
}

// ---- push ----

void StatusManager::pushStatus(const std::string &tag, const std::string &statusExtend)
{
    pushStatus(tag, statusExtend, nullptr);
}

void StatusManager::pushStatus(const std::string &tag, const std::string &statusExtend, ReceiptListener *listener)
{
    if (!joined(pushName, listener))
        return;
    // The token is read once and passed along with the body, so replyRefused gets the very token
    // the request was sent with, even if the session has a new one by then.
    const std::string token = m_http.sessionToken();
    Json::Value object(Json::objectValue);
    object["session_token"] = token;
    object["status_extend"] = statusExtend;
    object["tag"] = tag;
    const std::string body = jsonToText(object);
    logLine(statusmanagerLog, __LINE__, pushName, "StreamManager:public stream" + maskSecrets(body));
    // Strings are captured by value, but the listener is a raw pointer: it has to stay valid until
    // the request and its retries are over.
    post(pushName, body,
         [this, tag, statusExtend, listener, body, token] { pushTask(tag, statusExtend, listener, body, token); });
}

void StatusManager::pushTask(const std::string &tag, const std::string &statusExtend, ReceiptListener *listener,
                             const std::string &body, const std::string &token)
{
    const char *const function = "zorvi::StatusManager::pushTask";
    const HttpResult result = m_http.post(m_http.url(statusAddPath), body);
    if (result.ok) {
        logLine(statusmanagerLog, __LINE__, function, "StatusManager:pushStatus was successful" + result.body);
        // A completed transfer can still carry a refusal. That case goes to replyRefused and
        // neither resets nor uses up the tries.
        if (ReplyCheck(result.body) != 0) {
            m_http.replyRefused(pushType, body, result, token);
            return;
        }
        // An accepted push gives later ones the full number of tries again.
        m_pushTries.reset();
        Json::Value reply;
        // Stays empty when the reply cannot be parsed; the push still counts as a success and the
        // listener gets the empty id.
        std::string statusId;
        if (parseJson(result.body, reply))
            readText(reply, "status_id", statusId);
        if (listener)
            listener->onSuccess(statusId);
        return;
    }
    m_http.transferFailed(pushType, body, result);
    // While fail() returns false the listener hears nothing and the push is scheduled again;
    // onError comes only with the last try.
    const bool lastTry = m_pushTries.fail();
    if (lastTry && listener)
        listener->onError(result.body + "code:" + std::to_string(result.code) + "url:" + m_http.url(statusAddPath));
    logLine(statusmanagerLog, __LINE__, function, "StreamManager:public stream failed" + result.toString());
    // The retry goes through pushStatus rather than pushTask, so it checks the room again and
    // builds a new body with the current token. If the user has left meanwhile, `joined` reports
    // onError and the chain ends.
    if (!lastTry)
        retryLater([this, tag, statusExtend, listener] { pushStatus(tag, statusExtend, listener); });
}

// ---- delete ----

void StatusManager::deleteStatus(const std::string &statusId)
{
    deleteStatus(statusId, nullptr);
}

void StatusManager::deleteStatus(const std::string &statusId, ReceiptListener *listener)
{
    // The room check comes first, so outside the room the listener gets onError even for an empty
    // id. Inside the room an empty id ends the call without a request or a callback.
    if (!joined(deleteName, listener) || statusId.empty())
        return;
    const std::string token = m_http.sessionToken();
    Json::Value object(Json::objectValue);
    object["session_token"] = token;
    object["status_id"] = statusId;
    const std::string body = jsonToText(object);
    logLine(statusmanagerLog, __LINE__, deleteName, "StatusManager:deleteStatus:id:" + statusId);
    // Deletes have no task method here: deleteKind supplies the path, type and log texts, and
    // sendConfirmed does the rest. This class schedules no retry for them.
    post(deleteName, body,
         [this, listener, body, token] { m_http.sendConfirmed(statusmanagerLog, deleteKind, body, token, listener); });
}

// ---- update ----

void StatusManager::updateStatus(const std::string &statusId, const std::string &statusExtend,
                                 ReceiptListener *listener)
{
    // As with deletes, an empty id is noticed only after the room check and ends the call
    // silently.
    if (!joined(updateName, listener) || statusId.empty())
        return;
    const std::string token = m_http.sessionToken();
    Json::Value object(Json::objectValue);
    object["session_token"] = token;
    object["status_extend"] = statusExtend;
    object["status_id"] = statusId;
    const std::string body = jsonToText(object);
    logLine(statusmanagerLog, __LINE__, updateName, "updateStatus:id:" + statusId);
    post(updateName, body, [this, statusId, statusExtend, listener, body, token] {
        updateTask(statusId, statusExtend, listener, body, token);
    });
}

// A completed transfer leaves the updates' tries as they are.
void StatusManager::updateTask(const std::string &statusId, const std::string &statusExtend, ReceiptListener *listener,
                               const std::string &body, const std::string &token)
{
    const char *const function = "zorvi::StatusManager::updateTask";
    const HttpResult result = m_http.post(m_http.url(updatePath), body);
    if (result.ok) {
        // Unlike a refused push, a refused update is reported to the listener here, with the reply
        // body as the error text.
        if (ReplyCheck(result.body) != 0) {
            m_http.replyRefused(updateType, body, result, token);
            if (listener) {
                listener->onError(result.body);
                logLine(statusmanagerLog, __LINE__, function, "StatusManager:updateStatus failed" + result.body);
            }
            return;
        }
        logLine(statusmanagerLog, __LINE__, function,
                "StatusManager:updateStatus was successful" + result.toString() + " json:" + maskSecrets(body));
        if (listener) {
            listener->onSuccess();
            logLine(statusmanagerLog, __LINE__, function, "StatusManager:updateStatus was successful");
        }
        return;
    }
    m_http.transferFailed(updateType, body, result);
    // The retry returns before the listener is called, so onError is heard only when the tries are
    // used up. Like a push, the retry starts at the public method and takes a new token.
    if (!m_updateTries.fail()) {
        retryLater([this, statusId, statusExtend, listener] { updateStatus(statusId, statusExtend, listener); });
        return;
    }
    if (listener) {
        listener->onError();
        logLine(statusmanagerLog, __LINE__, function, "StatusManager:updateStatus failed");
    }
}

// ---- listeners ----

void StatusManager::addListener(StatusListener *listener)
{
    Manager<StatusListener *>::addListener(listener);
}

void StatusManager::removeListener(StatusListener *listener)
{
    Manager<StatusListener *>::removeListener(listener);
}

void StatusManager::clearListeners()
{
    Manager<StatusListener *>::clearListeners();
}

// ---- what the server tells ----

// Entries are not compared: the same entry told twice is kept twice.
void StatusManager::onSecretStatusAdd(const StatusAddBean &bean)
{
    const Status status = statusOf(bean.session_id, bean.status_id, bean.tag, bean.status_extend);
    // An entry without a tag is announced but not stored. Delete and change rely on this: they
    // take an empty tag on their local copy as the sign that no stored entry matched.
    if (!bean.tag.empty()) {
        std::lock_guard<std::mutex> guard(m_statusLock);
        m_statuses[bean.tag].push_back(status);
    }
    postNotice([status](StatusListener *listener) { listener->onStatusAdd(status); });
}

void StatusManager::onSecretStatusDelete(const StatusDeleteBean &bean)
{
    Status removed;
    {
        std::lock_guard<std::mutex> guard(m_statusLock);
        const auto list = m_statuses.find(bean.tag);
        // Nothing is stored under this tag, so there is nothing to remove and no listener is told.
        if (list == m_statuses.end())
            return;
        std::list<Status> &entries = list->second;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->getStatus_id() == bean.status_id) {
                // Copied before the erase, since the notice needs the full entry and the iterator
                // is invalid afterwards. Only the first match goes: ids 1, 2, 1 become 2, 1 after
                // one delete of 1.
                removed = *it;
                entries.erase(it);
                break;
            }
        }
        // Dropping the empty list keeps the map free of tags without entries.
        if (entries.empty())
            m_statuses.erase(list);
    }
    if (!removed.getTag().empty())
        postNotice([removed](StatusListener *listener) { listener->onStatusDelete(removed); });
}

// The updated entry moves to the end of its tag's list. An update of an
// entry never told of reaches the listeners with an empty previous entry
// and is not kept.
void StatusManager::onSecretStatusChanged(const StatusUpdateBean &bean)
{
    Status previous;
    Status current;
    {
        std::lock_guard<std::mutex> guard(m_statusLock);
        // The search goes by id through every tag's list and stops at the first match, so a second
        // copy of the same entry keeps its old text.
        for (auto &tagged : m_statuses) {
            std::list<Status> &entries = tagged.second;
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (it->getStatus_id() != bean.status_id)
                    continue;
                previous = *it;
                current = *it;
                current.setStatus_extend(bean.status_extend);
                // Erasing invalidates the iterator, so the break below must follow before the loop
                // advances it. Updating 1 in the list 1, 2, 3 leaves 2, 3, 1.
                entries.erase(it);
                entries.push_back(current);
                break;
            }
            if (!previous.getTag().empty())
                break;
        }
        // No entry matched: `current` gets just the new text, while its id and tag stay empty,
        // which also makes the "stream" check below return.
        if (previous.getTag().empty())
            current.setStatus_extend(bean.status_extend);
    }
    // The lock is already released, so a listener may call getStatusList. This notice does not go
    // through postNotice; its references to the two locals require that notify makes its calls
    // before it returns.
    notify([&previous, &current](StatusListener *listener) { listener->onStatusUpdate(previous, current); });
    logLine(statusmanagerLog, __LINE__, "zorvi::StatusManager::onSecretStatusChanged",
            "update status:" + current.getStatus_extend());
    if (current.getTag() != "stream")
        return;
    // The stream is rebuilt from the entry's new text and its status id, and passed on only if a
    // stream manager is registered.
    if (SecretStreamManagerListener *streams = m_registry.streamEvents)
        streams->onSecretStreamChanged(
            StreamBean(current.getStatus_extend(), std::string(), current.getStatus_id()).toStream());
}

} // namespace zorvi
