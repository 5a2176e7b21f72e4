#pragma once

#include "http/managerhttp.h"
#include "util/attemptcounter.h"
#include "util/backgroundwork.h"
#include "v3/listener/secretmanagerlisteners.h"
#include "v3/listener/statusmanagerlistener.h"
#include "v3/manager/manager.h"

#include "vqmediasdk/status.h"
#include "vqmediasdk/statuslistener.h"

#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>

namespace zorvi {

class DiagnosticsLog;
class ServerState;
struct ManagerRegistry;

// The room's status entries: publishes, deletes and updates them over HTTP
// on the shared pool, keeps the entries the server tells of in a list per
// tag, tells the status listeners, and hands updates of "stream" entries to
// the stream manager.
//
// The entry map has one lock, never held while a listener or the stream
// manager is called. Added and deleted entries reach the listeners in order
// on the manager's one worker; updates on the thread that delivers them.
class StatusManager : public Manager<StatusListener *>, public StatusManagerListener, public SecretStatusManagerListener
{
public:
    StatusManager(ManagerRegistry &registry, ServerState &servers, DiagnosticsLog &diagnostics);
    // Waits for its requests, retries and notices; the product never
    // destroys it.
    ~StatusManager() override;
    StatusManager(const StatusManager &) = delete;
    StatusManager &operator=(const StatusManager &) = delete;

    std::list<Status> getStatusList(const std::string &tag) override;
    // Outside a room the listener hears onError() at once. Accepted: its
    // onSuccess(status id). Refused: nothing (a refused session is renewed).
    // A failed transfer is tried again after a pause until the pushes' shared
    // tries run out; the push that takes the last one hears onError(text).
    void pushStatus(const std::string &tag, const std::string &statusExtend, ReceiptListener *listener) override;
    void pushStatus(const std::string &tag, const std::string &statusExtend) override;
    // An empty id sends nothing and calls nobody. onSuccess() only when the
    // server accepted; onError(reply) when it refused, onError() when the
    // transfer failed (not tried again).
    void deleteStatus(const std::string &statusId, ReceiptListener *listener) override;
    void deleteStatus(const std::string &statusId) override;
    // As deleteStatus, except that a failed transfer is tried again like a
    // push, under the updates' own shared tries, and only the last failure
    // calls onError().
    void updateStatus(const std::string &statusId, const std::string &statusExtend, ReceiptListener *listener) override;
    void addListener(StatusListener *listener) override;
    void removeListener(StatusListener *listener) override;
    void clearListeners() override;

    void onSecretStatusAdd(const StatusAddBean &bean) override;
    void onSecretStatusDelete(const StatusDeleteBean &bean) override;
    void onSecretStatusChanged(const StatusUpdateBean &bean) override;

    int pushTriesLeft() const { return m_pushTries.left(); }
    int updateTriesLeft() const { return m_updateTries.left(); }

    // Ends the requests, retries and notices it started, and starts none after.
    void stopWork();

private:
    bool joined(const char *function, ReceiptListener *listener);
    void post(const char *function, const std::string &body, std::function<void()> task);
    void postNotice(std::function<void(StatusListener *)> notice);
    void retryLater(std::function<void()> call);
    void pushTask(const std::string &tag, const std::string &statusExtend, ReceiptListener *listener,
                  const std::string &body, const std::string &token);
    void updateTask(const std::string &statusId, const std::string &statusExtend, ReceiptListener *listener,
                    const std::string &body, const std::string &token);

    ManagerRegistry &m_registry;
    ManagerHttp m_http;
    AttemptCounter m_pushTries;
    AttemptCounter m_updateTries;
    std::mutex m_statusLock;
    std::map<std::string, std::list<Status>> m_statuses; // by tag, never an empty list
    BackgroundWork m_work;
};

} // namespace zorvi
