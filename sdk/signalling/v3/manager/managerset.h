#pragma once

#include <memory>

namespace zorvi {

class ChatManager;
class ConnectManager;
class DiagnosticsLog;
class PkgManager;
class RpcManager;
class SdkRuntime;
class ServerState;
class SignalManager;
class StatusManager;
class StreamManager;
class UserManager;

// The managers the SDK's initialisation creates, with the neighbours they are
// built with. Each one's entries in the runtime's registry point at it while
// the set lives.
class ManagerSet
{
public:
    ManagerSet(SdkRuntime &runtime, SignalManager &signals, ServerState &servers, DiagnosticsLog &diagnostics);
    ~ManagerSet();
    ManagerSet(const ManagerSet &) = delete;
    ManagerSet &operator=(const ManagerSet &) = delete;

private:
    SdkRuntime &m_runtime;
    std::unique_ptr<ConnectManager> m_connect;
    std::unique_ptr<UserManager> m_user;
    std::unique_ptr<ChatManager> m_chat;
    std::unique_ptr<RpcManager> m_rpc;
    std::unique_ptr<PkgManager> m_pkg;
    std::unique_ptr<StreamManager> m_stream;
    std::unique_ptr<StatusManager> m_status;
};

} // namespace zorvi
