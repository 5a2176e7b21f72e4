/*
 * Reduces a reply's text to one status number, so callers need no JSON handling.
 */
#include "v3/manager/replycheck.h"

#include "util/sdkjson.h"

namespace zorvi {

namespace {

const int notAReply = -100;

} // namespace

int ReplyCheck(const std::string &reply)
{
    Json::Value root;
    if (!parseJson(reply, root) || !root.isObject())
        return notAReply;
    const Json::Value &code = member(root, "errorcode");
    if (code.isNull())
        return 0;
    if (code.isBool())
        return code.asBool() ? 1 : 0;
    // Range is tested first because asInt throws outside it: 3000000000 gives -100, 2.7 gives 2.
    if (code.isNumeric() && code.isConvertibleTo(Json::intValue))
        return code.asInt();
    return notAReply;
}

} // namespace zorvi
