#include "vqnetworkdevicenotify.h"

#include "netlinknetworkmonitor.h"

#include <iostream>

namespace zorvi {

VqNetworkDeviceNotify &VqNetworkDeviceNotify::instance()
{
    static NetlinkNetworkMonitor monitor;
    static VqNetworkDeviceNotify notify(monitor);
    return notify;
}

VqNetworkDeviceNotify::VqNetworkDeviceNotify(NetworkMonitor &monitor)
    : m_monitor(monitor)
{
    const bool watching = m_monitor.start([this](bool connected) {
        m_listener.call([connected](VqNetworkListener &listener) {
            if (connected)
                listener.networkConnect();
            else
                listener.networkDisconnect();
        });
    });
    std::cout << "network monitor: " << (m_monitor.isConnected() ? "connected" : "not connected")
              << (watching ? "" : ", changes are not watched") << std::endl;
}

VqNetworkDeviceNotify::~VqNetworkDeviceNotify()
{
    m_monitor.stop();
    m_listener.set(nullptr);
}

bool VqNetworkDeviceNotify::isConnected() const
{
    return m_monitor.isConnected();
}

} // namespace zorvi
