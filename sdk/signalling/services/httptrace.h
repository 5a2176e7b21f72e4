#pragma once

#include <string>

namespace zorvi {

struct HttpResult;

// The record of one failed request, the text of a diagnostics error entry.
struct HttpTrace
{
    std::string request_args;
    std::string request_type;
    std::string request_url;
    std::string reply_args;
    int http_code = 0;
    std::string http_error;

    // A POST of `body` and its result; http_error only when asked for.
    static HttpTrace ofPost(const std::string &body, const HttpResult &result, bool withError);

    // Compact JSON; "http_error" only when not empty; secrets in the request
    // body masked.
    std::string toJson() const;
};

} // namespace zorvi
