/*
 * Checks a media id, turns it into a JSON body and posts it from a shared HTTP worker. When that
 * first POST fails, the failure is logged and the retries move to a thread of their own, so their
 * pauses do not hold up the shared workers. Both stages are registered with m_work, which the
 * destructor stops and waits for.
 */
#include "recordswitch.h"

#include "http/httpclient.h"
#include "sdkconfig.h"
#include "services/diagnosticslog.h"
#include "services/httptrace.h"
#include "util/sdkjson.h"
#include "util/threadpool.h"

#include <algorithm>
#include <cctype>

namespace zorvi {

namespace {

constexpr int kFallbackAttempts = 10;
constexpr unsigned kRecordFailed = 47;

bool isDecimal(const std::string &text)
{
    // The lambda takes unsigned char because std::isdigit is undefined for negative values.
    return !text.empty() && text.size() <= 10
        && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

} // namespace

RecordSwitch::RecordSwitch(DiagnosticsLog &log, const SdkConfig &config,
                           std::function<void(const std::string &)> mediaLog)
    : m_log(log)
    , m_config(config)
    , m_mediaLog(std::move(mediaLog))
{ }

RecordSwitch::~RecordSwitch()
{
    // Queued and running work uses this object's members, so it has to end before they are
    // destroyed.
    m_work.stopAndWait();
}

bool RecordSwitch::body(const std::string &mediaId, int types, std::string &out)
{
    const std::vector<std::string> parts = splitString(mediaId, "_");
    // "12_34" gives aid "12" and vid "34", both kept as JSON strings; "12" or "1_2_3" is refused.
    if (parts.size() != 2 || !isDecimal(parts[0]) || !isDecimal(parts[1]))
        return false;
    Json::Value body(Json::objectValue);
    body["aid"] = parts[0];
    body["vid"] = parts[1];
    body["types"] = types;
    out = jsonToText(body);
    return true;
}

bool RecordSwitch::request(const std::string &mediaId, int types, const std::string &customUrl,
                           const std::string &label)
{
    std::string text;
    if (!body(mediaId, types, text)) {
        m_mediaLog(label + ": not a media id, nothing sent: " + mediaId);
        return false;
    }
    try {
        // The strings are captured by value because the task outlives this call. A true result
        // means only that the request was queued; its outcome goes to the logs.
        getHttpThreadPool()->post(m_work.track([this, text, customUrl, label] { send(text, customUrl, label); }));
    } catch (const std::exception &error) {
        m_mediaLog(label + ": " + error.what());
        return false;
    }
    return true;
}

bool RecordSwitch::succeeded(const HttpResult &result)
{
    // The body counts too: a 204, or a 200 with nothing in it, is treated as a failure and starts
    // the retries.
    return result.ok && result.code >= 200 && result.code < 300 && !result.body.empty();
}

void RecordSwitch::send(const std::string &body, const std::string &customUrl, const std::string &label)
{
    const std::string url = customUrl.empty() ? m_config.recordSwitchUrl : customUrl;
    const HttpResult result = HttpClient::getInstance().postJson(url, body, m_config.recordTimeoutSec);
    if (!succeeded(result)) {
        m_log.logError(kRecordFailed, HttpTrace::ofPost(body, result, false).toJson());
        m_work.startThread([this, body, customUrl] { retry(body, customUrl); });
    }
    // Reached after success and failure alike, and describes the first POST only.
    m_mediaLog(result.toString() + label + body);
}

void RecordSwitch::retry(const std::string &body, const std::string &customUrl)
{
    std::string url = customUrl;
    if (url.empty())
        url = m_config.recordSwitchFallbackUrl.empty() ? m_config.recordSwitchUrl : m_config.recordSwitchFallbackUrl;
    for (int attempt = 1; attempt <= kFallbackAttempts; ++attempt) {
        if (succeeded(HttpClient::getInstance().postJson(url, body, m_config.recordTimeoutSec)))
            return;
        // No pause follows the tenth attempt, so there are at most nine. A false result from
        // sleepFor ends the retries at once, without the closing log line.
        if (attempt < kFallbackAttempts && !m_work.sleepFor(m_config.recordRetryPauseMs))
            return;
    }
    m_mediaLog("recording switch: no answer after " + std::to_string(kFallbackAttempts) + " retries");
}

} // namespace zorvi
