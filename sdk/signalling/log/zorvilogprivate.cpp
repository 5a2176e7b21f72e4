#include "log/zorvilogprivate.h"

#include "log/machineinfo.h"

#include "http/httpclient.h"
#include "log/installationid.h"
#include "sdkconfig.h"
#include "util/sdkjson.h"
#include "util/threadpool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace zorvi {

namespace {

const char *const logServicePath = "/v1/clientproducer/pushdata";
const size_t batchSize = 6;
const size_t failedBodyLimit = 50;

int64_t steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The compact array of entries already written.
std::string arrayText(const std::vector<std::string> &entries)
{
    std::string text = "[";
    for (const std::string &entry : entries) {
        if (text.size() > 1)
            text += ',';
        text += entry;
    }
    text += ']';
    return text;
}

bool delivered(const HttpResult &result)
{
    return result.ok && result.code >= 200 && result.code < 300 && !result.body.empty();
}

} // namespace

ZorviLogPrivate::ZorviLogPrivate(ZorviLog *owner, HttpClient &http, SteadyClock clock, LogReportSetup reports)
    : m_owner(owner)
    , m_http(http)
    , m_clock(clock ? std::move(clock) : SteadyClock(steadyNowNs))
    , m_pool(std::make_unique<ThreadPool>(4))
{
    m_fields.baseSeconds = uint32_t(std::time(nullptr));
    m_fields.baseSteadyNs = m_clock();
    const SdkConfig &config = sdkConfig();
    m_uploadUrls.push_back("https://" + config.apiHost + logServicePath);
    if (!config.fallbackLogUrl.empty())
        m_uploadUrls.push_back(config.fallbackLogUrl);

    LogReports::Log log;
    log.write = [this](unsigned type, const std::string &msg) {
        writeEntry(type, 1, nullptr, msg, nullptr, nullptr, false);
    };
    log.resendFailed = [this] {
        resendFailed();
    };
    log.clientVersion = [this] {
        const Fields f = fields();
        return std::make_pair(f.clientVersion, f.clientVersionNum);
    };
    log.diagnosed = [this](const std::string &engineVersion, const std::string &diagnostics) {
        std::lock_guard<std::mutex> guard(m_fieldLock);
        m_fields.sdkVersion = engineVersion;
        m_fields.lastDiagnostics = diagnostics;
    };
    m_reports = std::make_unique<LogReports>(reports.machine ? *reports.machine : MachineInfo::getInstance(),
                                             reports.media ? std::move(reports.media) : processMediaDiagnostics,
                                             std::move(log), reports.intervals);
    m_reports->start();
}

ZorviLogPrivate::~ZorviLogPrivate()
{
    stopReports();
    m_pool->close();
    m_pool.reset();
}

ZorviLogPrivate::Fields ZorviLogPrivate::fields() const
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    return m_fields;
}

void ZorviLogPrivate::setLogFile(const std::string &path)
{
    {
        std::lock_guard<std::mutex> guard(m_entryLock);
        m_logFilePath = path;
        if (m_file.is_open())
            m_file.close();
        m_file.clear();
        m_file.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
    }
    loadUuid(path);
}

void ZorviLogPrivate::loadUuid(const std::string &logPath)
{
    std::string uuid;
    if (!readOrCreateInstallationId(folderOf(logPath) + ".uuid", uuid))
        return;
    std::lock_guard<std::mutex> guard(m_fieldLock);
    m_fields.uuid = uuid;
}

void ZorviLogPrivate::setLogUrl(const std::string &url)
{
    if (url.empty())
        return;
    std::lock_guard<std::mutex> guard(m_urlLock);
    m_uploadUrls = {url};
}

void ZorviLogPrivate::setNameSpace(const std::string &nameSpace)
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    m_fields.nameSpace = nameSpace;
}

void ZorviLogPrivate::setSdk(const std::string &sdk)
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    m_fields.sdk = sdk;
}

void ZorviLogPrivate::setClientVersion(const std::string &version)
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    m_fields.clientVersion = version;
}

void ZorviLogPrivate::setClientVersionNum(const std::string &versionNum)
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    m_fields.clientVersionNum = versionNum;
}

void ZorviLogPrivate::setIsTest(bool isTest)
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    m_isTest = isTest;
}

void ZorviLogPrivate::setServerTime(unsigned int seconds)
{
    const int64_t now = m_clock();
    std::lock_guard<std::mutex> guard(m_fieldLock);
    m_fields.baseSeconds = seconds;
    m_fields.baseSteadyNs = now;
}

void ZorviLogPrivate::setUserInfo(const std::string &userId, const std::string &userName)
{
    std::string diagnostics;
    {
        std::lock_guard<std::mutex> guard(m_fieldLock);
        m_fields.userId = userId;
        m_fields.userName = userName;
        diagnostics = m_fields.lastDiagnostics;
    }
    writeEntry(500, 1, nullptr, diagnostics, nullptr, nullptr, false);
}

void ZorviLogPrivate::setRoomInfo(const std::string &roomId, const std::string &roomName, int role)
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    m_fields.roomId = roomId;
    m_fields.roomName = roomName;
    m_fields.role = role;
}

void ZorviLogPrivate::log(unsigned int type, int level, const std::string &sdk, const std::string &msg,
                          const std::string &userId, const std::string &roomId)
{
    writeEntry(type, level, &sdk, msg, &userId, &roomId, false);
}

void ZorviLogPrivate::logInfo(unsigned int type, const std::string &msg, bool force)
{
    writeEntry(type, 1, nullptr, msg, nullptr, nullptr, force);
}

void ZorviLogPrivate::logError(unsigned int type, const std::string &msg)
{
    writeEntry(type, 2, nullptr, msg, nullptr, nullptr, false);
}

std::string ZorviLogPrivate::timeText() const
{
    return timeTextOf(fields(), m_clock());
}

std::string ZorviLogPrivate::timeTextOf(const Fields &fields, int64_t nowNs)
{
    const double elapsed = double(nowNs - fields.baseSteadyNs) / 1e9;
    const auto whole = std::time_t(int64_t(double(fields.baseSeconds) + elapsed));
    std::tm local {};
    localtime_r(&whole, &local);
    const int ms = int(elapsed * 1000) % 1000;
    char text[64];
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d-%d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, ms);
    return text;
}

// Missing arguments (sdk, user, room) come from the fields. The entry is
// written member by member in the JSON writer's order (keys ascending), as
// the writer would write it: this runs for every entry of the SDK.
std::string ZorviLogPrivate::entryText(unsigned int type, int level, const std::string *sdk, const std::string &msg,
                                       const std::string *userId, const std::string *roomId, bool &isTest) const
{
    const int64_t now = m_clock();
    std::lock_guard<std::mutex> guard(m_fieldLock);
    const Fields &f = m_fields;
    isTest = m_isTest;
    std::string text;
    text.reserve(256 + msg.size());
    const auto member = [&text](const char *key, const std::string &value) {
        text += key;
        appendJsonString(text, value);
    };
    text += "{\"level\":";
    text += std::to_string(level);
    member(",\"msg\":", msg);
    member(",\"namespace\":", f.nameSpace);
    text += ",\"role\":";
    text += std::to_string(f.role);
    member(",\"room_id\":", roomId ? *roomId : f.roomId);
    member(",\"room_name\":", f.roomName);
    member(",\"sdk\":", sdk ? *sdk : f.sdk);
    member(",\"sdkVersion\":", f.sdkVersion);
    member(",\"time\":", timeTextOf(f, now));
    text += ",\"type\":";
    text += std::to_string(type);
    member(",\"user_id\":", userId ? *userId : f.userId);
    member(",\"user_name\":", f.userName);
    member(",\"uuid\":", f.uuid);
    member(",\"versionNum\":", f.clientVersionNum);
    text += '}';
    return text;
}

void ZorviLogPrivate::writeEntry(unsigned int type, int level, const std::string *sdk, const std::string &msg,
                                 const std::string *userId, const std::string *roomId, bool force)
{
    std::lock_guard<std::mutex> guard(m_entryLock);
    bool isTest = false;
    std::string text = entryText(type, level, sdk, msg, userId, roomId, isTest);
    if (!isTest && m_file.is_open() && m_file.good()) {
        m_file.write(text.data(), std::streamsize(text.size()));
        m_file.flush();
    }
    const bool immediate = std::find(m_immediateTypes.begin(), m_immediateTypes.end(), type) != m_immediateTypes.end();
    if (level == 2 || force || immediate)
        upload("[" + text + "]");
    else
        addToBatch(std::move(text));
}

void ZorviLogPrivate::addToBatch(std::string entry)
{
    std::string body;
    {
        std::lock_guard<std::mutex> guard(m_batchLock);
        m_batch.push_back(std::move(entry));
        if (m_batch.size() < batchSize)
            return;
        body = arrayText(m_batch);
        m_batch.clear();
    }
    upload(std::move(body));
}

void ZorviLogPrivate::upload(std::string body)
{
    {
        std::lock_guard<std::mutex> guard(m_fieldLock);
        if (m_isTest)
            return;
    }
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        ++m_pendingUploads;
    }
    auto task = [this, body = std::move(body)] {
        uploadTask(body);
        std::lock_guard<std::mutex> guard(m_pendingLock);
        if (--m_pendingUploads == 0)
            m_pendingDone.notify_all();
    };
    try {
        m_pool->post(std::move(task));
    } catch (const std::exception &) {
        // The log is going away: the body goes with it.
        std::lock_guard<std::mutex> guard(m_pendingLock);
        if (--m_pendingUploads == 0)
            m_pendingDone.notify_all();
    }
}

// Delivered means a 2xx reply with a body; anything else keeps the body for
// the next re-send and makes the next upload try the other URL.
void ZorviLogPrivate::uploadTask(const std::string &body)
{
    std::string url;
    {
        std::lock_guard<std::mutex> guard(m_urlLock);
        if (!m_uploadUrls.empty())
            url = m_uploadUrls.front();
    }
    const HttpResult result = m_http.postJson(url, body, sdkConfig().logUploadTimeoutSec);
    if (delivered(result)) {
        std::lock_guard<std::mutex> guard(m_failedLock);
        const auto found = std::find(m_failedBodies.begin(), m_failedBodies.end(), body);
        if (found != m_failedBodies.end())
            m_failedBodies.erase(found);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_urlLock);
        if (m_uploadUrls.size() >= 2)
            std::rotate(m_uploadUrls.begin(), m_uploadUrls.begin() + 1, m_uploadUrls.end());
    }
    if (sdkConfig().debugOutput)
        std::printf("upload error:%s\n", result.toString().c_str());
    keepFailed(body);
}

void ZorviLogPrivate::keepFailed(const std::string &body)
{
    std::lock_guard<std::mutex> guard(m_failedLock);
    if (m_failedBodies.size() < failedBodyLimit
        && std::find(m_failedBodies.begin(), m_failedBodies.end(), body) == m_failedBodies.end())
        m_failedBodies.push_back(body);
}

void ZorviLogPrivate::resendFailed()
{
    std::list<std::string> bodies;
    {
        std::lock_guard<std::mutex> guard(m_failedLock);
        bodies.swap(m_failedBodies);
    }
    for (std::string &body : bodies)
        upload(std::move(body));
}

void ZorviLogPrivate::uploadAllLog()
{
    std::string body;
    {
        std::lock_guard<std::mutex> guard(m_batchLock);
        if (!m_batch.empty()) {
            body = arrayText(m_batch);
            m_batch.clear();
        }
    }
    if (!body.empty())
        upload(std::move(body));
    resendFailed();
}

void ZorviLogPrivate::stopReports()
{
    m_reports.reset();
}

void ZorviLogPrivate::closeLog()
{
    std::lock_guard<std::mutex> guard(m_entryLock);
    if (m_file.is_open())
        m_file.close();
}

std::string ZorviLogPrivate::uuid() const
{
    std::lock_guard<std::mutex> guard(m_fieldLock);
    return m_fields.uuid;
}

std::vector<std::string> ZorviLogPrivate::uploadUrls() const
{
    std::lock_guard<std::mutex> guard(m_urlLock);
    return m_uploadUrls;
}

std::list<std::string> ZorviLogPrivate::failedBodies() const
{
    std::lock_guard<std::mutex> guard(m_failedLock);
    return m_failedBodies;
}

void ZorviLogPrivate::waitForUploads()
{
    std::unique_lock<std::mutex> lock(m_pendingLock);
    m_pendingDone.wait(lock, [this] { return m_pendingUploads == 0; });
}

} // namespace zorvi
