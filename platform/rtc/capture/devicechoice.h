#pragma once

#include "capturetypes.h"

#include <memory>
#include <string>
#include <vector>

namespace capture {

// The id of the device that preferred names (by id or by name) when it is
// listed, else the first one's; empty for an empty list.
std::string chooseDevice(const std::vector<DeviceInfo> &devices, const std::string &preferred);

// Whether id is one of the listed devices.
bool isListed(const std::vector<DeviceInfo> &devices, const std::string &id);

} // namespace capture

namespace capture {

// Every provider's devices of one kind, in provider order; list is the
// provider's member that lists them.
template<class Provider>
std::vector<DeviceInfo> listAll(const std::vector<std::shared_ptr<Provider>> &providers,
                                std::vector<DeviceInfo> (Provider::*list)())
{
    std::vector<DeviceInfo> all;
    for (const auto &provider : providers) {
        std::vector<DeviceInfo> some = ((*provider).*list)();
        all.insert(all.end(), some.begin(), some.end());
    }
    return all;
}

// Opens id through the first provider that lists it.
template<class Provider, class Device>
std::unique_ptr<Device> openListed(const std::vector<std::shared_ptr<Provider>> &providers, const std::string &id,
                                   std::vector<DeviceInfo> (Provider::*list)(),
                                   std::unique_ptr<Device> (Provider::*open)(const std::string &, CaptureError &),
                                   CaptureError &error)
{
    for (const auto &provider : providers)
        if (isListed(((*provider).*list)(), id))
            return ((*provider).*open)(id, error);
    error = CaptureError::NoDevice;
    return nullptr;
}

} // namespace capture
