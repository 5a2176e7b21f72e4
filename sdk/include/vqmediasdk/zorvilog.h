#pragma once

#include "vqmediasdk/zorvi_export.h"

#include <memory>
#include <string>

namespace zorvi {

class ZorviLogPrivate;

// The SDK's structured log: typed JSON entries appended to a local file and
// uploaded to the log service, errors and a few report types at once, other
// entries six at a time. A failed upload is kept (at most 50 bodies) and sent
// again by uploadAllLog(). Safe to call from any thread.
class ZORVI_EXPORT ZorviLog
{
public:
    static ZorviLog &getInstance();
    ~ZorviLog();
    ZorviLog(const ZorviLog &) = delete;
    ZorviLog &operator=(const ZorviLog &) = delete;

    // Writes entries to the file at `path` (created or emptied), closing the
    // one open before, and takes the installation id from ".uuid" in the same
    // folder, creating it when missing.
    void setLogFile(const std::string &path);
    // Uploads go to this URL only; an empty text changes nothing.
    void setLogUrl(const std::string &url);
    void setNameSpace(const std::string &nameSpace);
    void setSdk(const std::string &sdk);
    void setClientVersion(const std::string &version);
    void setClientVersionNum(const std::string &versionNum);
    // In test mode nothing is written or uploaded.
    void setIsTest(bool isTest);
    // Entries are stamped from this time on, in seconds since 1970.
    void setServerTime(unsigned int seconds);
    // Also writes a diagnostics entry (type 500).
    void setUserInfo(const std::string &userId, const std::string &userName);
    void setRoomInfo(const std::string &roomId, const std::string &roomName, int role);

    void log(unsigned int type, int level, const std::string &sdk, const std::string &msg, const std::string &userId,
             const std::string &roomId);
    // Level 1; uploaded at once when forced.
    void logInfo(unsigned int type, const std::string &msg, bool force = false);
    // Level 2, uploaded at once.
    void logError(unsigned int type, const std::string &msg);
    void closeLog();
    // Uploads the entries waiting for a batch and every body kept from a failed upload.
    void uploadAllLog();

private:
    ZorviLog();
    ZorviLogPrivate *d_func() const;

    std::unique_ptr<ZorviLogPrivate> d;
};

} // namespace zorvi
