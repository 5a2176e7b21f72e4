#pragma once

#include "rtcdevicemanagers.h"

#include <string>
#include <vector>

struct RtcDeviceEntry
{
    std::string id;
    std::string name;
};

// A collection holding a copy of the devices as they were when listed.
class RtcDeviceList : public RtcDeviceCollection
{
public:
    explicit RtcDeviceList(std::vector<RtcDeviceEntry> devices);

    int getCount() override;
    int getDevice(int index, char *deviceName, char *deviceId) override;
    // Frees the collection: the caller's handle is its only owner.
    void release() override;

protected:
    ~RtcDeviceList() override = default;

private:
    const std::vector<RtcDeviceEntry> m_devices;
};
