#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace sdkserver {

namespace limits {
// Whole bodies; big enough for any request the SDK makes, small enough that
// what a request carries still fits a frame when it is passed on.
inline constexpr size_t requestBytes = 96 * 1024;
// Ids, tokens, tags, keys.
inline constexpr size_t idBytes = 128;
// Extends, messages, package texts.
inline constexpr size_t textBytes = 32 * 1024;
inline constexpr size_t listItems = 64;
} // namespace limits

// Reads the members of one request body (HTTP or frame), each checked for
// kind and size. The first fault is kept; a reader with a fault gives
// defaults from then on, so a caller reads everything and checks ok() once.
class RequestReader
{
public:
    enum Need { Required, Optional };

    explicit RequestReader(std::string_view body);

    bool ok() const { return m_error.empty(); }
    const std::string &error() const { return m_error; }

    std::string text(const char *key, Need need, size_t maxBytes = limits::idBytes);
    int64_t integer(const char *key, Need need, int64_t min, int64_t max);
    // An array of texts; absent or null gives an empty list when optional.
    std::vector<std::string> texts(const char *key, Need need, size_t maxItems = limits::listItems,
                                   size_t maxBytes = limits::idBytes);

private:
    // The member, or null when absent; records a fault for a required one.
    const Json::Value *find(const char *key, Need need);
    void fail(const std::string &error);

    Json::Value m_root;
    std::string m_error;
};

} // namespace sdkserver
