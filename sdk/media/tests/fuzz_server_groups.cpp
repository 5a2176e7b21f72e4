// The media servers' reply reader and the live-address host reader with any
// text.
#include "servergroups.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    const zorvi::ServerGroups groups = zorvi::readServerGroups(text);
    for (const std::string &address : groups.live)
        zorvi::rtmpHost(address);
    zorvi::rtmpHost(text);
    return 0;
}
