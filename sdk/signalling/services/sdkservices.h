#pragma once

namespace zorvi {

class DiagnosticsLog;
class MachineInfo;
class ServerState;

// The neighbours the product's managers are built with: the SDK log, the
// machine probes and server discovery. A test may put its own in place.
class SdkServices
{
public:
    DiagnosticsLog &diagnostics();
    MachineInfo &machine();
    ServerState &servers();

    // Null puts the product's own back.
    void setDiagnostics(DiagnosticsLog *diagnostics);
    void setServers(ServerState *servers);

private:
    DiagnosticsLog *m_diagnostics = nullptr;
    ServerState *m_servers = nullptr;
};

SdkServices &sdkServices();

} // namespace zorvi
