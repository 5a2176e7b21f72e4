/*
 * Parses one request body and hands out its members by key, checked for kind and size. The
 * constructor and each reading method report through fail, and find, which every read goes through
 * first, gives nothing once a fault is recorded. Values read are therefore of use only if ok()
 * still holds after the last read.
 */
#include "requestreader.h"

#include "util/sdkjson.h"

namespace sdkserver {

RequestReader::RequestReader(std::string_view body)
{
    // The size is checked before the parser sees the text; exactly 98304 bytes still pass.
    if (body.size() > limits::requestBytes)
        fail("body larger than " + std::to_string(limits::requestBytes) + " bytes");
    else if (!zorvi::parseJson(body, m_root) || !m_root.isObject())
        fail("body is no JSON object");
}

void RequestReader::fail(const std::string &error)
{
    // Later faults are dropped, so the error names the first one met.
    if (m_error.empty())
        m_error = error;
}

const Json::Value *RequestReader::find(const char *key, Need need)
{
    if (!ok())
        return nullptr;
    const Json::Value *value = m_root.find(key, key + std::char_traits<char>::length(key));
    // A JSON null counts as absent, so it is a fault for a required member only.
    if ((!value || value->isNull()) && need == Required) {
        fail(std::string("\"") + key + "\" missing");
        return nullptr;
    }
    return value && !value->isNull() ? value : nullptr;
}

std::string RequestReader::text(const char *key, Need need, size_t maxBytes)
{
    const Json::Value *value = find(key, need);
    if (!value)
        return {};
    if (!value->isString()) {
        fail(std::string("\"") + key + "\" is no text");
        return {};
    }
    std::string out = value->asString();
    if (out.size() > maxBytes) {
        fail(std::string("\"") + key + "\" longer than " + std::to_string(maxBytes) + " bytes");
        return {};
    }
    return out;
}

int64_t RequestReader::integer(const char *key, Need need, int64_t min, int64_t max)
{
    // Used only to tell absence: an absent optional member gives 0 even where min is above 0.
    const Json::Value *value = find(key, need);
    if (!value)
        return 0;
    int64_t out = 0;
    if (!zorvi::readInt64(m_root, key, out) || out < min || out > max) {
        fail(std::string("\"") + key + "\" is no integer in " + std::to_string(min) + ".." + std::to_string(max));
        return 0;
    }
    return out;
}

std::vector<std::string> RequestReader::texts(const char *key, Need need, size_t maxItems, size_t maxBytes)
{
    const Json::Value *value = find(key, need);
    if (!value)
        return {};
    if (!value->isArray() || value->size() > maxItems) {
        fail(std::string("\"") + key + "\" is no list of at most " + std::to_string(maxItems) + " texts");
        return {};
    }
    std::vector<std::string> out;
    for (const Json::Value &item : *value) {
        // One bad item drops the whole list, not just itself.
        if (!item.isString() || item.asString().size() > maxBytes) {
            fail(std::string("\"") + key + "\" holds an item that is no short text");
            return {};
        }
        out.push_back(item.asString());
    }
    return out;
}

} // namespace sdkserver
