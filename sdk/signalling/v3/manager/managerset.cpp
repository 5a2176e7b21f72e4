/*
 * Builds seven managers one after another and publishes each in the runtime's registry, once for
 * calls and once for events, before building the next. The managers after the connection manager
 * receive the registry itself, so their constructors can already find what was published before
 * them. Teardown first empties the registry, then destroys the managers in reverse order of their
 * declaration.
 */
#include "v3/manager/managerset.h"

#include "sdkruntime.h"
#include "v3/manager/chatmanager.h"
#include "v3/manager/connectmanager.h"
#include "v3/manager/pkgmanager.h"
#include "v3/manager/rpcmanager.h"
#include "v3/manager/statusmanager.h"
#include "v3/manager/streammanager.h"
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
    m_rpc = std::make_unique<RpcManager>(registry, servers, diagnostics, signals);
    registry.rpcCalls = m_rpc.get();
    registry.rpcEvents = m_rpc.get();
    m_pkg = std::make_unique<PkgManager>(registry, servers, diagnostics, signals);
    registry.pkgCalls = m_pkg.get();
    registry.pkgEvents = m_pkg.get();
    m_stream = std::make_unique<StreamManager>(registry, servers, diagnostics);
    registry.streamCalls = m_stream.get();
    registry.streamEvents = m_stream.get();
    m_status = std::make_unique<StatusManager>(registry, servers, diagnostics);
    registry.statusCalls = m_status.get();
    registry.statusEvents = m_status.get();
}

// The entries are cleared while all the managers still exist, since the unique_ptr members are
// destroyed only after this body ends, from m_status back to m_connect. Code that looks into the
// registry during those destructors finds null, not a pointer to a destroyed manager. The runtime
// is held by reference and must outlive the set.
ManagerSet::~ManagerSet()
{
    ManagerRegistry &registry = m_runtime.registry();
    registry.statusCalls = nullptr;
    registry.statusEvents = nullptr;
    registry.streamCalls = nullptr;
    registry.streamEvents = nullptr;
    registry.pkgCalls = nullptr;
    registry.pkgEvents = nullptr;
    registry.rpcCalls = nullptr;
    registry.rpcEvents = nullptr;
    registry.chatCalls = nullptr;
    registry.chatEvents = nullptr;
    registry.userCalls = nullptr;
    registry.userEvents = nullptr;
    registry.connectCalls = nullptr;
    registry.connectEvents = nullptr;
}

} // namespace zorvi
