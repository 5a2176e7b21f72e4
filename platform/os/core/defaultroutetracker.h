#pragma once

#include "routemessages.h"

#include <optional>
#include <set>

// Connectivity from the IPv4 default routes the kernel reports: connected
// while at least one is left. Used on one thread.
class DefaultRouteTracker
{
public:
    explicit DefaultRouteTracker(bool connected)
        : m_connected(connected)
    { }

    // A full listing was asked for: it replaces what is known, and nothing is
    // reported before it ends, so a listing read in parts never reports a
    // route missing that merely comes later.
    void beginListing();
    bool listing() const { return m_listing; }
    // The new connectivity when this batch changed it.
    std::optional<bool> apply(const RouteBatch &batch);

private:
    std::set<DefaultRoute> m_routes;
    bool m_listing = false;
    bool m_connected;
};
