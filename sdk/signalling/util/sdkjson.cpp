#include "util/sdkjson.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

namespace zorvi {

namespace {

// The builders and the null value are never destroyed: the SDK's workers
// read and write JSON until the process is gone.
const Json::StreamWriterBuilder &writerBuilder()
{
    static const Json::StreamWriterBuilder *const builder = [] {
        auto *b = new Json::StreamWriterBuilder;
        (*b)["indentation"] = "";
        (*b)["emitUTF8"] = true;
        return b;
    }();
    return *builder;
}

const Json::CharReaderBuilder &readerBuilder()
{
    static const Json::CharReaderBuilder *const builder = new Json::CharReaderBuilder;
    return *builder;
}

template<typename T, typename Convert> T convertOr(const Json::Value &value, T fallback, Convert convert)
{
    try {
        return convert(value);
    } catch (const std::exception &) {
        return fallback;
    }
}

} // namespace

std::string jsonToText(const Json::Value &value)
{
    return Json::writeString(writerBuilder(), value);
}

void appendJsonString(std::string &out, const std::string &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0x0f];
                out += hex[c & 0x0f];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

bool parseJson(std::string_view text, Json::Value &out)
{
    out = Json::Value();
    const std::unique_ptr<Json::CharReader> reader(readerBuilder().newCharReader());
    try {
        if (reader->parse(text.data(), text.data() + text.size(), &out, nullptr))
            return true;
    } catch (const std::exception &) {
        // The parser throws on nesting deeper than its stack limit.
    }
    out = Json::Value();
    return false;
}

const Json::Value &member(const Json::Value &object, const char *key)
{
    static const Json::Value *const null = new Json::Value;
    if (!object.isObject())
        return *null;
    const Json::Value *found = object.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : *null;
}

bool readText(const Json::Value &object, const char *key, std::string &out)
{
    const Json::Value &value = member(object, key);
    if (!value.isString())
        return false;
    out = value.asString();
    return true;
}

bool readInt(const Json::Value &object, const char *key, int &out)
{
    const Json::Value &value = member(object, key);
    if (!value.isInt())
        return false;
    out = value.asInt();
    return true;
}

bool readInt64(const Json::Value &object, const char *key, int64_t &out)
{
    const Json::Value &value = member(object, key);
    if (!value.isInt64())
        return false;
    out = value.asInt64();
    return true;
}

int lenientInt(const Json::Value &value)
{
    return convertOr(value, 0, [](const Json::Value &v) { return v.asInt(); });
}

unsigned lenientUInt(const Json::Value &value)
{
    return convertOr(value, 0u, [](const Json::Value &v) { return v.asUInt(); });
}

bool lenientBool(const Json::Value &value)
{
    return convertOr(value, false, [](const Json::Value &v) { return v.asBool(); });
}

std::string lenientText(const Json::Value &value)
{
    return convertOr(value, std::string(), [](const Json::Value &v) { return v.asString(); });
}

} // namespace zorvi
