#include "util/secretmask.h"

#include "util/sdkjson.h"

namespace zorvi {

namespace {

const char *const mask = "***";

void maskValue(Json::Value &value)
{
    if (value.isArray()) {
        for (Json::Value &element : value)
            maskValue(element);
        return;
    }
    if (!value.isObject())
        return;
    for (const std::string &name : value.getMemberNames()) {
        Json::Value &member = value[name];
        if ((name == "session_token" || name == "organization_cipher") && member.isString()) {
            member = mask;
        } else if (name == "other_than_session_ids" && member.isArray()) {
            for (Json::Value &id : member)
                id = mask;
        } else {
            maskValue(member);
        }
    }
}

} // namespace

std::string maskSecrets(const std::string &json)
{
    if (json.empty())
        return json;
    Json::Value root;
    if (!parseJson(json, root))
        return mask;
    maskValue(root);
    return jsonToText(root);
}

} // namespace zorvi
