#pragma once

namespace zorvi {

class DiagnosticsLog;
class MachineInfo;
class ServerState;

// The neighbours the product's managers are built with. Until the SDK log and
// server discovery are in place, diagnostics entries become log lines and
// there is no server state.
class SdkServices
{
public:
    DiagnosticsLog &diagnostics();
    MachineInfo &machine();
    ServerState *servers();

    void setDiagnostics(DiagnosticsLog *diagnostics);
    void setServers(ServerState *servers);

private:
    DiagnosticsLog *m_diagnostics = nullptr;
    ServerState *m_servers = nullptr;
};

SdkServices &sdkServices();

} // namespace zorvi
