#include "services/sdkservices.h"

#include "sdkruntime.h"
#include "services/diagnosticslog.h"
#include "services/procmachineinfo.h"

namespace zorvi {

namespace {

class LineDiagnosticsLog : public DiagnosticsLog
{
public:
    void logError(unsigned type, const std::string &text) override
    {
        logLine("diagnostics", __LINE__, "zorvi::DiagnosticsLog::logError", std::to_string(type) + " " + text);
    }
    void logInfo(unsigned type, const std::string &text, bool) override
    {
        logLine("diagnostics", __LINE__, "zorvi::DiagnosticsLog::logInfo", std::to_string(type) + " " + text);
    }
};

} // namespace

DiagnosticsLog &SdkServices::diagnostics()
{
    static LineDiagnosticsLog lines;
    return m_diagnostics ? *m_diagnostics : lines;
}

MachineInfo &SdkServices::machine()
{
    static ProcMachineInfo machine;
    return machine;
}

ServerState *SdkServices::servers()
{
    return m_servers;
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
    static SdkServices services;
    return services;
}

} // namespace zorvi
