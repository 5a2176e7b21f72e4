#pragma once

#include "fdwatchthread.h"
#include "usbdevicemonitor.h"

#include <mutex>

struct udev;
struct udev_monitor;

// USB devices (not their interfaces) and video4linux nodes through a libudev
// monitor. The path handed on is the device node ("/dev/video0", the name a
// camera is opened by), else the device's sysfs path. Without a running udev
// daemon the kernel's own events are read instead, which come before udev has
// set the node up.
class UdevUsbDeviceMonitor : public UsbDeviceMonitor
{
public:
    UdevUsbDeviceMonitor() = default;
    ~UdevUsbDeviceMonitor() override { stop(); }

    Result start(HotPlugCallback callback) override;
    void stop() override;

private:
    bool readEvents();
    void release();

    std::mutex m_mutex;
    HotPlugCallback m_callback; // fixed while the thread runs
    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    FdWatchThread m_thread;
};
