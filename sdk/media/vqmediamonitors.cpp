#include "vqmediamonitors.h"

namespace zorvi {

namespace {

// Until the machine's monitors are part of the library: no device or network
// change is reported, and the network counts as connected.
class NoMonitors : public VqMediaMonitors
{
public:
    void setHotListener(VqHotListener *) override { }
    void setNetworkListener(VqNetworkListener *) override { }
    bool probeNetworkConnected() override { return true; }
};

} // namespace

VqMediaMonitors &monitorsOfProcess()
{
    static NoMonitors monitors;
    return monitors;
}

} // namespace zorvi
