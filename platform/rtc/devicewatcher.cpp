/*
 * Reports device arrivals and departures by comparing fresh listings with the remembered ones,
 * kind by kind, with m_known[i] belonging to m_kinds[i].
 */
#include "devicewatcher.h"

#include "devicechoice.h"

DeviceWatcher::DeviceWatcher(std::vector<Kind> kinds, OnChange onChange)
    : m_kinds(std::move(kinds))
    , m_onChange(std::move(onChange))
{ }

void DeviceWatcher::start(std::chrono::milliseconds interval)
{
    // The worker must be still before m_known, which has no lock, is rebuilt.
    stop();
    m_known.clear();
    for (const Kind &kind : m_kinds)
        m_known.push_back(kind.list());
    m_worker.start(interval, [this] { look(); });
}

void DeviceWatcher::look()
{
    for (size_t i = 0; i < m_kinds.size(); ++i) {
        const std::vector<capture::DeviceInfo> now = m_kinds[i].list();
        const std::vector<capture::DeviceInfo> &before = m_known[i];
        // Departures go first: a listing {a, b} turned {b, c} reports a gone, then c present.
        for (const capture::DeviceInfo &device : before)
            if (!capture::isListed(now, device.id))
                m_onChange(m_kinds[i].type, device, false);
        for (const capture::DeviceInfo &device : now)
            if (!capture::isListed(before, device.id))
                m_onChange(m_kinds[i].type, device, true);
        m_known[i] = now;
    }
}
