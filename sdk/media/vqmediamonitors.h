#pragma once

namespace zorvi {

class VqHotListener;
class VqNetworkListener;

// The machine's device and network monitors as the media facade meets them:
// it listens from its construction to its destruction (null: no listener).
class VqMediaMonitors
{
public:
    virtual ~VqMediaMonitors() = default;
    virtual void setHotListener(VqHotListener *listener) = 0;
    virtual void setNetworkListener(VqNetworkListener *listener) = 0;
    // The first look at the network.
    virtual bool probeNetworkConnected() = 0;
};

// The process's monitors.
VqMediaMonitors &monitorsOfProcess();

} // namespace zorvi
