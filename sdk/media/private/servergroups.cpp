/*
 * Turns the media servers' reply into publish, play and live lists, and takes apart RTMP addresses
 * and id lists. readServerGroups() checks from the outside in, and its outcome tells how far the
 * reply got; single unusable servers are dropped without changing it.
 */
#include "servergroups.h"

#include "http/managerurl.h"
#include "util/sdkjson.h"

#include <json/value.h>

namespace zorvi {

namespace {

bool readPort(const Json::Value &value, int &port)
{
    // A number is taken as well as text. isInt() comes first because asInt() throws for a value
    // outside int's range.
    if (value.isIntegral() && value.isInt() && value.asInt() >= 1 && value.asInt() <= 65535) {
        port = value.asInt();
        return true;
    }
    if (!value.isString())
        return false;
    const std::string text = value.asString();
    // Five digits reach 99999 at most, so the sum below cannot overflow.
    if (text.empty() || text.size() > 5)
        return false;
    int parsed = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        parsed = parsed * 10 + (c - '0');
    }
    if (parsed < 1 || parsed > 65535)
        return false;
    port = parsed;
    return true;
}

// jsoncpp keeps an object's members sorted by name.
std::list<MediaServer> serversIn(const Json::Value &group)
{
    std::list<MediaServer> servers;
    if (!group.isObject())
        return servers;
    for (auto it = group.begin(); it != group.end(); ++it) {
        MediaServer server;
        server.ip = it.name();
        if (isServerAddress(server.ip) && readPort(*it, server.port))
            servers.push_back(server);
    }
    return servers;
}

} // namespace

ServerGroups readServerGroups(const std::string &reply)
{
    ServerGroups groups;
    Json::Value root;
    if (!parseJson(reply, root))
        return groups;
    int code = -1;
    if (!readInt(root, "Code", code) || code != 0)
        return groups;
    const Json::Value &map = member(member(root, "Data"), "server_map");
    const Json::Value &publish = member(map, "rtppub");
    const Json::Value &play = member(map, "rtpsub");
    // Presence is what counts: a group that is there but holds no usable server still gives
    // Accepted, with an empty list.
    if (publish.isNull() || play.isNull()) {
        groups.outcome = ServerGroups::MissingGroups;
        return groups;
    }
    groups.outcome = ServerGroups::Accepted;
    groups.publish = serversIn(publish);
    groups.play = serversIn(play);
    // Not part of the check above, so a reply without live servers is accepted too.
    for (const MediaServer &server : serversIn(member(map, "rtppub_live")))
        groups.live.push_back("rtmp://" + server.ip + ":" + std::to_string(server.port) + "/live");
    return groups;
}

std::string rtmpHost(const std::string &address)
{
    const std::string scheme = "rtmp://";
    if (address.compare(0, scheme.size(), scheme) != 0)
        return {};
    const size_t start = scheme.size();
    const size_t end = address.find_first_of(":/", start);
    return address.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::list<std::pair<uint32_t, uint32_t>> mediaIdPairs(const std::list<unsigned> &ids)
{
    std::list<std::pair<uint32_t, uint32_t>> pairs;
    for (auto it = ids.begin(); it != ids.end(); ++it) {
        const uint32_t aid = *it;
        // Steps to the pair's second id, so {1, 2, 3} gives (1, 2). Leaving here keeps the loop
        // from advancing past the end.
        if (++it == ids.end())
            break;
        pairs.emplace_back(aid, *it);
    }
    return pairs;
}

} // namespace zorvi
