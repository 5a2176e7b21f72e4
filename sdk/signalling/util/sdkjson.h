#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvi {

// The one way the SDK writes JSON: compact, members in ascending key order,
// no final line feed, UTF-8 passed through unchanged.
std::string jsonToText(const Json::Value &value);

// Appends `text` as a JSON string exactly as jsonToText writes one: quoted,
// with '"', '\\' and control characters escaped and every other byte as it is.
// For hot paths that write known members without building a value.
void appendJsonString(std::string &out, const std::string &text);

// Parses outside text. False (and `out` null) for text that is not JSON, also
// for text nested too deeply for the parser: nothing is thrown.
bool parseJson(std::string_view text, Json::Value &out);

// Member readers shared by every body of the SDK. Each takes a member only when
// `object` is an object, the member is present and of the expected kind, and
// otherwise leaves `out` as it was and returns false.
bool readText(const Json::Value &object, const char *key, std::string &out);
// An integral number within the int range; an integral real such as 5.0 counts.
bool readInt(const Json::Value &object, const char *key, int &out);
bool readInt64(const Json::Value &object, const char *key, int64_t &out);

// The member when `object` is an object that holds it, else a null value.
const Json::Value &member(const Json::Value &object, const char *key);

// JsonCpp's conversions, except that a value of a kind or range the conversion
// refuses reads as a missing one (0, false, empty text) instead of throwing.
int lenientInt(const Json::Value &value);
unsigned lenientUInt(const Json::Value &value);
bool lenientBool(const Json::Value &value);
std::string lenientText(const Json::Value &value);

} // namespace zorvi
