/*
 * Reports devices that appear or vanish, as read from a libudev monitor. start sets up the monitor
 * and gives its descriptor to m_thread with readEvents as the handler, which filters events and
 * calls the callback. stop ends the thread and then releases the libudev objects. m_mutex orders
 * start and stop; readEvents does not take it.
 */
#include "udevusbdevicemonitor.h"

#include <libudev.h>

#include <unistd.h>

#include <cstring>

namespace {

bool is(const char *value, const char *expected)
{
    return value && std::strcmp(value, expected) == 0;
}

// The kernel's events pass no filter of the monitor's, so every event is
// checked here as well.
bool watched(udev_device *device)
{
    const char *subsystem = udev_device_get_subsystem(device);
    return (is(subsystem, "usb") && is(udev_device_get_devtype(device), "usb_device")) || is(subsystem, "video4linux");
}

} // namespace

HotPlugMonitor::Result UdevUsbDeviceMonitor::start(HotPlugCallback callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // While a monitor runs, a second start succeeds but keeps the first callback.
    if (m_monitor)
        return Started;
    m_udev = udev_new();
    if (!m_udev)
        return StartFailed;
    const char *source = access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
    m_monitor = udev_monitor_new_from_netlink(m_udev, source);
    // Stored before the thread starts, because readEvents uses it without the lock.
    m_callback = std::move(callback);
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", "usb_device") < 0
        || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "video4linux", nullptr) < 0
        || udev_monitor_enable_receiving(m_monitor) < 0
        || !m_thread.start(udev_monitor_get_fd(m_monitor), [this] { return readEvents(); })) {
        release();
        return StartFailed;
    }
    return Started;
}

void UdevUsbDeviceMonitor::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The thread has to end first: release clears the monitor and callback that readEvents uses.
    m_thread.stop();
    release();
}

void UdevUsbDeviceMonitor::release()
{
    if (m_monitor)
        udev_monitor_unref(m_monitor);
    if (m_udev)
        udev_unref(m_udev);
    m_monitor = nullptr;
    m_udev = nullptr;
    m_callback = nullptr;
}

bool UdevUsbDeviceMonitor::readEvents()
{
    while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
        const char *action = udev_device_get_action(device);
        const std::optional<int> code = usbHotPlugCode(action ? action : "");
        if (code && watched(device)) {
            const char *node = udev_device_get_devnode(device);
            const char *path = node ? node : udev_device_get_syspath(device);
            m_callback(*code, path ? path : "");
        }
        // The path strings belong to the device, so it is let go only after the callback.
        udev_device_unref(device);
    }
    return true;
}
