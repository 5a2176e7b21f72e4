#include "devicechoice.h"

#include <algorithm>

namespace capture {

std::string chooseDevice(const std::vector<DeviceInfo> &devices, const std::string &preferred)
{
    if (devices.empty())
        return {};
    if (!preferred.empty()) {
        // An id match wins over a name match: two cameras of one model share a name.
        for (const DeviceInfo &device : devices)
            if (device.id == preferred)
                return device.id;
        for (const DeviceInfo &device : devices)
            if (device.name == preferred)
                return device.id;
    }
    return devices.front().id;
}

bool isListed(const std::vector<DeviceInfo> &devices, const std::string &id)
{
    return std::any_of(devices.begin(), devices.end(), [&id](const DeviceInfo &device) { return device.id == id; });
}

} // namespace capture
