#include "v3/manager/managerset.h"

#include "sdkruntime.h"
#include "v3/manager/connectmanager.h"

namespace zorvi {

ManagerSet::ManagerSet(SdkRuntime &runtime, SignalManager &signals, ServerState &servers, DiagnosticsLog &diagnostics)
    : m_runtime(runtime)
    , m_connect(std::make_unique<ConnectManager>(runtime, signals, servers, diagnostics))
{
    ManagerRegistry &registry = runtime.registry();
    registry.connectCalls = m_connect.get();
    registry.connectEvents = m_connect.get();
}

ManagerSet::~ManagerSet()
{
    ManagerRegistry &registry = m_runtime.registry();
    registry.connectCalls = nullptr;
    registry.connectEvents = nullptr;
}

} // namespace zorvi
