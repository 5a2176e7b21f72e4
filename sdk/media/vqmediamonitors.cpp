#include "vqmediamonitors.h"

#include "vqdevicemonitor.h"
#include "vqnetworkdevicenotify.h"

namespace zorvi {

namespace {

class ProcessMonitors : public VqMediaMonitors
{
public:
    void setHotListener(VqHotListener *listener) override { VqDeviceMonitor::instance().setListener(listener); }
    void setNetworkListener(VqNetworkListener *listener) override
    {
        VqNetworkDeviceNotify::instance().setListener(listener);
    }
    bool probeNetworkConnected() override { return VqNetworkDeviceNotify::instance().isConnected(); }
};

} // namespace

VqMediaMonitors &monitorsOfProcess()
{
    static ProcessMonitors monitors;
    return monitors;
}

} // namespace zorvi
