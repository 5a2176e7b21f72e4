#include "services/sdkservices.h"

#include "log/logdiagnostics.h"
#include "log/machineinfo.h"
#include "v3/manager/secret/netmanager.h"

#include "vqmediasdk/zorvilog.h"

namespace zorvi {

DiagnosticsLog &SdkServices::diagnostics()
{
    static LogDiagnostics log(ZorviLog::getInstance());
    return m_diagnostics ? *m_diagnostics : log;
}

MachineInfo &SdkServices::machine()
{
    return MachineInfo::getInstance();
}

ServerState &SdkServices::servers()
{
    return m_servers ? *m_servers : NetManager::getInstance();
}

void SdkServices::setDiagnostics(DiagnosticsLog *diagnostics)
{
    m_diagnostics = diagnostics;
}

void SdkServices::setServers(ServerState *servers)
{
    m_servers = servers;
}

SdkServices &sdkServices()
{
    // Never destroyed: the managers' workers reach the log through it until
    // the process is gone.
    static SdkServices *const services = new SdkServices;
    return *services;
}

} // namespace zorvi
