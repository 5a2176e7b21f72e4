#include "services/httptrace.h"

#include "http/httpclient.h"
#include "util/sdkjson.h"
#include "util/secretmask.h"

namespace zorvi {

HttpTrace HttpTrace::ofPost(const std::string &body, const HttpResult &result, bool withError)
{
    HttpTrace trace;
    trace.request_args = body;
    trace.request_type = "POST";
    trace.request_url = result.url;
    trace.reply_args = result.body;
    trace.http_code = result.code;
    if (withError)
        trace.http_error = result.toString();
    return trace;
}

std::string HttpTrace::toJson() const
{
    Json::Value object(Json::objectValue);
    object["request_args"] = maskSecrets(request_args);
    object["request_type"] = request_type;
    object["request_url"] = request_url;
    object["reply_args"] = reply_args;
    object["http_code"] = http_code;
    if (!http_error.empty())
        object["http_error"] = http_error;
    return jsonToText(object);
}

} // namespace zorvi
