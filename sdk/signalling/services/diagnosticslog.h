#pragma once

#include <string>

namespace zorvi {

// The SDK's diagnostics log: typed entries, uploaded in batches.
class DiagnosticsLog
{
public:
    virtual ~DiagnosticsLog() = default;
    // An error entry, uploaded at once.
    virtual void logError(unsigned type, const std::string &text) = 0;
    virtual void logInfo(unsigned type, const std::string &text, bool immediate) = 0;
    // Who later entries are about; the user also gets a diagnostics entry.
    virtual void setUserInfo(const std::string &userId, const std::string &userName) = 0;
    virtual void setRoomInfo(const std::string &roomId, const std::string &roomName, int role) = 0;
    // Sends every entry still waiting for its batch.
    virtual void uploadAllLog() = 0;
};

} // namespace zorvi
