#pragma once

#include "v3/manager/manager.h"

#include "vqmediasdk/loglistener.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zorvi {

class ChatManagerListener;
class ConnectManagerListener;
class GetUserListener;
class ManagerSet;
class PkgManagerListener;
class RpcManagerListener;
class SecretChatManagerListener;
class SecretConnectManagerListener;
class SecretPkgManagerListener;
class SecretRpcManagerListener;
class SecretStatusManagerListener;
class SecretStreamManagerListener;
class SecretUserManagerListener;
class StatusManagerListener;
class StreamManagerListener;
class UserManagerListener;

using LogListenerList = Manager<LogListener *>;

// The table through which the managers, the signal manager and the facade
// reach one another: each manager's call interface (entries 7-13), the log
// listeners (14) and each manager's inbound interface (15-21). Filled once at
// initialisation, then only read.
struct ManagerRegistry
{
    ConnectManagerListener *connectCalls = nullptr;
    UserManagerListener *userCalls = nullptr;
    ChatManagerListener *chatCalls = nullptr;
    RpcManagerListener *rpcCalls = nullptr;
    PkgManagerListener *pkgCalls = nullptr;
    StreamManagerListener *streamCalls = nullptr;
    StatusManagerListener *statusCalls = nullptr;
    std::atomic<LogListenerList *> logListeners {nullptr};
    SecretConnectManagerListener *connectEvents = nullptr;
    SecretUserManagerListener *userEvents = nullptr;
    SecretChatManagerListener *chatEvents = nullptr;
    SecretRpcManagerListener *rpcEvents = nullptr;
    SecretPkgManagerListener *pkgEvents = nullptr;
    SecretStreamManagerListener *streamEvents = nullptr;
    SecretStatusManagerListener *statusEvents = nullptr;
};

struct InitOptions
{
    int versionCode = 0; // the login frame's version code
    int mode = 0; // managers are created only for 2
};

// The SDK's process-wide state: the application key, the login version code,
// the registry and the objects it owns. The product has one (sdkRuntime());
// tests build their own.
class SdkRuntime
{
public:
    SdkRuntime();
    ~SdkRuntime();
    SdkRuntime(const SdkRuntime &) = delete;
    SdkRuntime &operator=(const SdkRuntime &) = delete;

    // Keeps the key and the version code; with mode 2 creates the log listener
    // list and the managers. A second call after managers exist is refused
    // with a log line: the first set stays in place.
    void initManagers(const std::string &key, const InitOptions &options);

    std::string appKey() const;
    int loginVersionCode() const;
    ManagerRegistry &registry() { return m_registry; }

    // "file:<file> line:<line> function:<function> msg:<msg>\n" to standard
    // error (when the configuration asks for it) and to every log listener.
    void log(const char *file, int line, const char *function, const std::string &msg);

private:
    mutable std::mutex m_lock;
    std::string m_appKey;
    int m_loginVersionCode = 6;
    int m_mode = 0;
    ManagerRegistry m_registry;
    std::unique_ptr<LogListenerList> m_logListeners;
    std::unique_ptr<ManagerSet> m_managers;
};

SdkRuntime &sdkRuntime();

std::string logLineText(const char *file, int line, const char *function, const std::string &msg);
// The SDK's one way to write a diagnostic line, from any thread.
void logLine(const char *file, int line, const char *function, const std::string &msg);
void initManagers(const std::string &key, const InitOptions &options);
std::string getAppKey();
int loginVersionCode();
// The complete server-select URL, when not empty.
void setCustomServer(const std::string &address);

} // namespace zorvi
