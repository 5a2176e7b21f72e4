#pragma once

#include "http/managerhttp.h"
#include "util/backgroundwork.h"
#include "v3/listener/pkgmanagerlistener.h"
#include "v3/listener/secretmanagerlisteners.h"
#include "v3/manager/manager.h"
#include "v3/manager/requestkind.h"

#include "vqmediasdk/pkglistener.h"

#include <json/value.h>

#include <mutex>
#include <string>

namespace zorvi {

class DiagnosticsLog;
class ServerState;
class SignalManager;
struct ManagerRegistry;

// Sends packages (a text and a type) to the room or to one member, over HTTP
// or as socket frames, and delivers the package frames other members send.
// Outside a room nothing is sent and nobody hears.
class PkgManager : public SecretPkgManagerListener, public PkgManagerListener, public Manager<PkgListener *>
{
public:
    PkgManager(ManagerRegistry &registry, ServerState &servers, DiagnosticsLog &diagnostics, SignalManager &signals);
    // Waits for its requests; the product never destroys it.
    ~PkgManager() override;
    PkgManager(const PkgManager &) = delete;
    PkgManager &operator=(const PkgManager &) = delete;

    // HTTP: the listener hears once, on a worker, after the request.
    void sendBroadcastPkg(const std::string &message, int64_t type, ReceiptListener *listener) override;
    void sendUnicastPkg(const std::string &message, int64_t type, const std::string &receiver,
                        ReceiptListener *listener) override;
    // Socket: the listener hears at once whether the frame was queued. The
    // first broadcast of a session names the own session as excluded, so
    // the server leaves the sender out; later ones need not.
    void sendTcpBroadcastPkg(const std::string &message, int64_t type, ReceiptListener *listener) override;
    void sendTcpUnicastPkg(const std::string &message, int64_t type, const std::string &receiver,
                           ReceiptListener *listener) override;
    void addListener(PkgListener *listener) override;
    void removeListener(PkgListener *listener) override;
    void clearListeners() override;
    void resetExcludedSession() override;

    void onPkgMessage(const std::string &body) override;

    void stopWork();

private:
    bool inRoom(const char *function) const;
    void post(const RequestKind &kind, Json::Value body, const std::string &token, ReceiptListener *listener);
    void request(const RequestKind &kind, const std::string &body, const std::string &token, ReceiptListener *listener);
    void sendFrame(uint8_t type, const Json::Value &body, ReceiptListener *listener);

    ManagerRegistry &m_registry;
    ManagerHttp m_http;
    SignalManager &m_signals;
    std::mutex m_excludedLock;
    std::string m_excludedSession;
    BackgroundWork m_work;
};

} // namespace zorvi
