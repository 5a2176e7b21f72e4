#pragma once

#include <json/value.h>

#include <string>

// The room status entries the server sends: added ('i' and each element of a
// join reply's status_map), deleted ('p') and updated ('q'). A field is taken
// only from a member that is present and a string.
namespace zorvi {

struct StatusAddBean
{
    std::string session_id;
    std::string status_id;
    std::string tag;
    std::string status_extend;

    static StatusAddBean read(const std::string &body);
    static StatusAddBean from(const Json::Value &object);
};

struct StatusDeleteBean
{
    std::string status_id;
    std::string tag;

    static StatusDeleteBean read(const std::string &body);
};

struct StatusUpdateBean
{
    std::string status_id;
    std::string status_extend;

    static StatusUpdateBean read(const std::string &body);
};

} // namespace zorvi
