#pragma once

#include "listenerslot.h"
#include "vqhotlistener.h"

class NetworkMonitor;

namespace zorvi {

// The machine's connectivity, handed to one VqNetworkListener on the network
// monitor's thread.
class VqNetworkDeviceNotify
{
public:
    // The process's notifier, over the kernel's routes; the first use starts
    // it.
    static VqNetworkDeviceNotify &instance();

    // Probes and starts the monitor.
    explicit VqNetworkDeviceNotify(NetworkMonitor &monitor);
    ~VqNetworkDeviceNotify();
    VqNetworkDeviceNotify(const VqNetworkDeviceNotify &) = delete;
    VqNetworkDeviceNotify &operator=(const VqNetworkDeviceNotify &) = delete;

    // Null clears; waits for the change already inside the old listener.
    void setListener(VqNetworkListener *listener) { m_listener.set(listener); }
    // The first probe; later changes reach only the listener.
    bool isConnected() const;

private:
    NetworkMonitor &m_monitor;
    ListenerSlot<VqNetworkListener> m_listener;
};

} // namespace zorvi
