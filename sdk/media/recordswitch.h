#pragma once

#include "util/backgroundwork.h"

#include <functional>
#include <string>

namespace zorvi {

class DiagnosticsLog;
struct HttpResult;
struct SdkConfig;

// Turns the server-side recording of a publication on or off: one POST on the
// shared HTTP workers and, when it fails, up to ten more a pause apart to the
// fallback address (the custom URL when set, else the configured fallback,
// else the same URL). A request succeeds on a 2xx status with a body.
class RecordSwitch
{
public:
    RecordSwitch(DiagnosticsLog &log, const SdkConfig &config, std::function<void(const std::string &)> mediaLog);
    // Ends the requests and retries under way.
    ~RecordSwitch();
    RecordSwitch(const RecordSwitch &) = delete;
    RecordSwitch &operator=(const RecordSwitch &) = delete;

    // {"aid", "vid", "types"} of a media id "<aid>_<vid>" (decimal); false
    // for any other id.
    static bool body(const std::string &mediaId, int types, std::string &out);
    // label names the request in the media log ("startRecorde", "stopRecorde").
    // False, and nothing sent, for an id that is not a media id.
    bool request(const std::string &mediaId, int types, const std::string &customUrl, const std::string &label);

private:
    void send(const std::string &body, const std::string &customUrl, const std::string &label);
    void retry(const std::string &body, const std::string &customUrl);
    static bool succeeded(const HttpResult &result);

    DiagnosticsLog &m_log;
    const SdkConfig &m_config;
    std::function<void(const std::string &)> m_mediaLog;
    BackgroundWork m_work;
};

} // namespace zorvi
