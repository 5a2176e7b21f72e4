/*
 * Reads room status entries from JSON, one text per field. An added entry can come as a whole body
 * or as a value already parsed, and read() hands over to from() so both give the same record.
 * Parse results are not checked, so a body that is not JSON gives empty texts.
 */
#include "v3/entity/statusbeans.h"

#include "util/sdkjson.h"

namespace zorvi {

StatusAddBean StatusAddBean::read(const std::string &body)
{
    Json::Value root;
    parseJson(body, root);
    return from(root);
}

StatusAddBean StatusAddBean::from(const Json::Value &object)
{
    StatusAddBean bean;
    readText(object, "session_id", bean.session_id);
    readText(object, "status_id", bean.status_id);
    readText(object, "tag", bean.tag);
    readText(object, "status_extend", bean.status_extend);
    return bean;
}

// {"status_id": "s1"} gives that id with an empty tag.
StatusDeleteBean StatusDeleteBean::read(const std::string &body)
{
    Json::Value root;
    parseJson(body, root);
    StatusDeleteBean bean;
    readText(root, "status_id", bean.status_id);
    readText(root, "tag", bean.tag);
    return bean;
}

StatusUpdateBean StatusUpdateBean::read(const std::string &body)
{
    Json::Value root;
    parseJson(body, root);
    StatusUpdateBean bean;
    readText(root, "status_id", bean.status_id);
    readText(root, "status_extend", bean.status_extend);
    return bean;
}

} // namespace zorvi
