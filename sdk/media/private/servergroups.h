#pragma once

#include "mediaserver.h"

#include <cstdint>
#include <list>
#include <string>
#include <utility>

namespace zorvi {

// The media servers' reply: {"Code": 0, "Data": {"server_map": {"rtppub":
// {ip: port text}, "rtpsub": {...}, "rtppub_live": {...}}}}.
struct ServerGroups
{
    enum Outcome { Refused, MissingGroups, Accepted };
    Outcome outcome = Refused; // Refused: no JSON object or "Code" not 0
    // Members in ascending name order; one whose port is not a decimal
    // 1-65535 or whose name is no plain host is left out.
    std::list<MediaServer> publish;
    std::list<MediaServer> play;
    std::list<std::string> live; // "rtmp://<ip>:<port>/live"
};

ServerGroups readServerGroups(const std::string &reply);

// The host of an "rtmp://host:port/..." address; empty for anything else.
std::string rtmpHost(const std::string &address);

// The ids of a media-id delivery read two at a time as (aid, vid); an
// unpaired last id is dropped.
std::list<std::pair<uint32_t, uint32_t>> mediaIdPairs(const std::list<unsigned> &ids);

} // namespace zorvi
