#include "defaultroutetracker.h"
#include "routemessages.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The route readers on any bytes: a socket read and a route table's text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const RouteBatch batch = readRouteMessages(data, size);
    DefaultRouteTracker tracker(size % 2 == 0);
    tracker.apply(batch);
    countProcDefaultRoutes(std::string_view(reinterpret_cast<const char *>(data), size));
    return 0;
}
