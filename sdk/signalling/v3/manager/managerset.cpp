#include "v3/manager/managerset.h"

#include "sdkruntime.h"
#include "v3/manager/chatmanager.h"
#include "v3/manager/connectmanager.h"
#include "v3/manager/usermanager.h"

namespace zorvi {

ManagerSet::ManagerSet(SdkRuntime &runtime, SignalManager &signals, ServerState &servers, DiagnosticsLog &diagnostics)
    : m_runtime(runtime)
    , m_connect(std::make_unique<ConnectManager>(runtime, signals, servers, diagnostics))
{
    ManagerRegistry &registry = runtime.registry();
    registry.connectCalls = m_connect.get();
    registry.connectEvents = m_connect.get();
    m_user = std::make_unique<UserManager>(registry, servers, diagnostics);
    registry.userCalls = m_user.get();
    registry.userEvents = m_user.get();
    // Registers with the user manager, which must be in the registry first.
    m_chat = std::make_unique<ChatManager>(registry, servers, diagnostics);
    registry.chatCalls = m_chat.get();
    registry.chatEvents = m_chat.get();
}

ManagerSet::~ManagerSet()
{
    ManagerRegistry &registry = m_runtime.registry();
    registry.chatCalls = nullptr;
    registry.chatEvents = nullptr;
    registry.userCalls = nullptr;
    registry.userEvents = nullptr;
    registry.connectCalls = nullptr;
    registry.connectEvents = nullptr;
}

} // namespace zorvi
