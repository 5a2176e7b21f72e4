#pragma once

#include "services/diagnosticslog.h"

namespace zorvi {

class ZorviLog;

// The managers' diagnostics entries, written to the SDK log.
class LogDiagnostics : public DiagnosticsLog
{
public:
    explicit LogDiagnostics(ZorviLog &log);
    void logError(unsigned type, const std::string &text) override;
    void logInfo(unsigned type, const std::string &text, bool immediate) override;
    void setUserInfo(const std::string &userId, const std::string &userName) override;
    void setRoomInfo(const std::string &roomId, const std::string &roomName, int role) override;
    void uploadAllLog() override;

private:
    ZorviLog &m_log;
};

} // namespace zorvi
