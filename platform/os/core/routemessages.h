#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

// Readers of what the kernel says about IPv4 default routes of the main table,
// the ones /proc/net/route lists: its text, and rtnetlink route messages. Any
// bytes of any length are read within their bounds.

// One default route, as rtnetlink tells it apart from the others.
struct DefaultRoute
{
    uint32_t oif = 0;
    uint32_t gateway = 0; // network byte order
    uint32_t priority = 0;

    bool operator<(const DefaultRoute &other) const
    {
        return std::tie(oif, gateway, priority) < std::tie(other.oif, other.gateway, other.priority);
    }
    bool operator==(const DefaultRoute &other) const
    {
        return oif == other.oif && gateway == other.gateway && priority == other.priority;
    }
};

struct RouteChange
{
    bool added = false;
    DefaultRoute route;
};

// What one read of a route socket held.
struct RouteBatch
{
    std::vector<RouteChange> changes; // default routes only, in order
    bool dumpDone = false; // the end of a listing that was asked for
    bool dumpFailed = false; // the kernel refused the listing
};

RouteBatch readRouteMessages(const uint8_t *data, size_t size);

// Usable default routes (up, not a reject route) in the text of /proc/net/route.
int countProcDefaultRoutes(std::string_view text);
