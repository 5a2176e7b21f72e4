/*
 * Serves a fixed list of devices by index, copying texts into the caller's buffers, until release
 * destroys it.
 */
#include "rtcdevicelist.h"

RtcDeviceList::RtcDeviceList(std::vector<RtcDeviceEntry> devices)
    : m_devices(std::move(devices))
{ }

int RtcDeviceList::getCount()
{
    return int(m_devices.size());
}

int RtcDeviceList::getDevice(int index, char *deviceName, char *deviceId)
{
    // The negative test comes before the cast, which would turn -1 into a huge index.
    if (index < 0 || size_t(index) >= m_devices.size() || !deviceName || !deviceId)
        return RtcErrInvalidArgument;
    rtcCopyText(m_devices[size_t(index)].name, deviceName, kRtcDeviceBufferSize);
    rtcCopyText(m_devices[size_t(index)].id, deviceId, kRtcDeviceBufferSize);
    return RtcOk;
}

void RtcDeviceList::release()
{
    delete this;
}
