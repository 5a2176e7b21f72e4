/*
 * Applies route batches to a set and answers only when its being empty or not contradicts the
 * connectivity last reported.
 */
#include "defaultroutetracker.h"

void DefaultRouteTracker::beginListing()
{
    m_routes.clear();
    m_listing = true;
}

std::optional<bool> DefaultRouteTracker::apply(const RouteBatch &batch)
{
    for (const RouteChange &change : batch.changes) {
        if (change.added)
            m_routes.insert(change.route);
        else
            m_routes.erase(change.route);
    }
    if (batch.dumpDone)
        m_listing = false;
    // Unequal means nothing changed: with a route left, empty() is false while m_connected is
    // true.
    if (m_listing || m_routes.empty() != m_connected)
        return std::nullopt;
    m_connected = !m_routes.empty();
    return m_connected;
}
