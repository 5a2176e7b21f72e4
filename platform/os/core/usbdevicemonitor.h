#pragma once

#include "hotplug.h"

#include <optional>
#include <string>

// Watches USB devices and video capture nodes coming and going: HotPlugAdded
// or HotPlugRemoved with the device's path.
class UsbDeviceMonitor : public HotPlugMonitor
{
};

// The code of a device event's action; nothing for actions that neither add
// nor remove a device (change, bind, move...).
std::optional<int> usbHotPlugCode(const std::string &action);
