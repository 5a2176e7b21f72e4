#pragma once

#include "fakehotplugmonitor.h"
#include "usbdevicemonitor.h"

// A USB monitor for tests: the test plugs devices in and out.
class FakeUsbDeviceMonitor : public FakeHotPlugMonitor<UsbDeviceMonitor>
{
public:
    // A device event with the system's action text ("add", "remove", "change"...).
    void deviceEvent(const std::string &action, const std::string &path)
    {
        if (const std::optional<int> code = usbHotPlugCode(action))
            raise(*code, path);
    }
    void plugIn(const std::string &path) { deviceEvent("add", path); }
    void plugOut(const std::string &path) { deviceEvent("remove", path); }
};
