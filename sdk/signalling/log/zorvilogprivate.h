#pragma once

#include "log/logreports.h"

#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zorvi {

class HttpClient;
class MachineInfo;
class ThreadPool;
class ZorviLog;

// Where the log's own reports come from; null parts: this machine and the
// process's media SDK.
struct LogReportSetup
{
    MachineInfo *machine = nullptr;
    std::function<MediaDiagnostics *()> media;
    LogReports::Intervals intervals;
};

// The SDK log's engine: builds each entry, appends it to the file, gathers
// ordinary entries six at a time and uploads on a pool of four workers, so no
// caller ever waits for the network.
class ZorviLogPrivate
{
public:
    // Nanoseconds of a monotonic clock; tests hand in one they move.
    using SteadyClock = std::function<int64_t()>;

    ZorviLogPrivate(ZorviLog *owner, HttpClient &http, SteadyClock clock = {}, LogReportSetup reports = {});
    // Stops the reports, then the upload pool: an upload still running ends,
    // queued ones are dropped.
    ~ZorviLogPrivate();
    ZorviLogPrivate(const ZorviLogPrivate &) = delete;
    ZorviLogPrivate &operator=(const ZorviLogPrivate &) = delete;

    void setLogFile(const std::string &path);
    void setLogUrl(const std::string &url);
    void setNameSpace(const std::string &nameSpace);
    void setSdk(const std::string &sdk);
    void setClientVersion(const std::string &version);
    void setClientVersionNum(const std::string &versionNum);
    void setIsTest(bool isTest);
    void setServerTime(unsigned int seconds);
    void setUserInfo(const std::string &userId, const std::string &userName);
    void setRoomInfo(const std::string &roomId, const std::string &roomName, int role);

    void log(unsigned int type, int level, const std::string &sdk, const std::string &msg, const std::string &userId,
             const std::string &roomId);
    void logInfo(unsigned int type, const std::string &msg, bool force);
    void logError(unsigned int type, const std::string &msg);
    void closeLog();
    // Stops the periodic reports and their timers; entries can still be written.
    void stopReports();
    void uploadAllLog();

    ZorviLog *owner() const { return m_owner; }
    std::string uuid() const;
    std::vector<std::string> uploadUrls() const;
    std::list<std::string> failedBodies() const;
    // "year-month-day hour:minute:second-milliseconds" in local time.
    std::string timeText() const;
    // Returns once every upload handed to the pool so far has ended.
    void waitForUploads();

private:
    struct Fields
    {
        uint32_t baseSeconds = 0;
        int64_t baseSteadyNs = 0;
        std::string userId;
        std::string roomId;
        std::string userName;
        std::string roomName;
        int role = 0;
        std::string sdk = "win";
        std::string nameSpace = "zorvi";
        std::string uuid;
        std::string clientVersion;
        std::string sdkVersion;
        std::string clientVersionNum;
        std::string lastDiagnostics;
    };

    void writeEntry(unsigned int type, int level, const std::string *sdk, const std::string &msg,
                    const std::string *userId, const std::string *roomId, bool force);
    std::string entryText(unsigned int type, int level, const std::string *sdk, const std::string &msg,
                          const std::string *userId, const std::string *roomId, bool &isTest) const;
    void addToBatch(std::string entry);
    void upload(std::string body);
    void uploadTask(const std::string &body);
    void keepFailed(const std::string &body);
    void resendFailed();
    void loadUuid(const std::string &logPath);
    Fields fields() const;
    static std::string timeTextOf(const Fields &fields, int64_t nowNs);

    ZorviLog *const m_owner;
    HttpClient &m_http;
    SteadyClock m_clock;

    // Held for a whole entry (file write included), so entries reach the file
    // in the order their writers took it; the batch lock nests inside it.
    std::mutex m_entryLock;
    std::ofstream m_file;
    std::string m_logFilePath;

    // The fields the setters write, read by every entry.
    mutable std::mutex m_fieldLock;
    Fields m_fields;
    bool m_isTest = false;

    std::mutex m_batchLock;
    std::vector<std::string> m_batch;

    mutable std::mutex m_failedLock;
    std::list<std::string> m_failedBodies;

    mutable std::mutex m_urlLock;
    std::vector<std::string> m_uploadUrls;

    const std::vector<unsigned int> m_immediateTypes {500, 614, 622};

    std::unique_ptr<LogReports> m_reports;

    std::mutex m_pendingLock;
    std::condition_variable m_pendingDone;
    int m_pendingUploads = 0;

    std::unique_ptr<ThreadPool> m_pool;
};

} // namespace zorvi
