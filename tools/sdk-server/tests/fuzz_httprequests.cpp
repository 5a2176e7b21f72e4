// Any bytes as what a client sends the HTTP API: the reader ends in a state
// it means (a complete request within the limits, or a status to refuse it
// with), and reads the same however the bytes are split as they arrive.
//
// Input: byte 0 picks where the rest is split in two.
#include "httprequestparser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace sdkserver;

namespace {

constexpr size_t kMaxBodyBytes = 256;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
    HttpRequestParser whole(kMaxBodyBytes);
    whole.feed(bytes);
    HttpRequestParser split(kMaxBodyBytes);
    const size_t at = bytes.empty() ? 0 : data[0] % bytes.size();
    split.feed(bytes.substr(0, at));
    split.feed(bytes.substr(at));

    check(whole.state() == split.state());
    switch (whole.state()) {
    case HttpRequestParser::State::Complete:
        check(whole.request().body.size() <= kMaxBodyBytes);
        check(!whole.request().method.empty());
        check(whole.request().method == split.request().method && whole.request().path == split.request().path
              && whole.request().query == split.request().query && whole.request().body == split.request().body);
        break;
    case HttpRequestParser::State::Failed:
        check(whole.errorStatus() == split.errorStatus());
        for (const int status : {400, 413, 431, 501, 505}) {
            if (whole.errorStatus() == status)
                return 0;
        }
        check(false);
        break;
    case HttpRequestParser::State::NeedMore:
        break;
    }
    return 0;
}
