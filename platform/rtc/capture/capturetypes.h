#pragma once

#include <string>

namespace capture {

// A device as listed: the id opens it, the name is for people. Both are UTF-8.
struct DeviceInfo
{
    std::string id;
    std::string name;
};

inline bool operator==(const DeviceInfo &a, const DeviceInfo &b)
{
    return a.id == b.id && a.name == b.name;
}

enum class CaptureError {
    None = 0,
    InvalidArgument, // a size, rate or id that cannot be used
    NoDevice, // no device of that id (any more)
    DeviceBusy, // another process holds the device
    Unsupported, // the device offers nothing this code can read
    Failed, // the system refused for another reason
};

// A short English text for logs.
const char *captureErrorText(CaptureError error);

// Copies a device's text into a caller's buffer of size bytes, always
// terminated; a text that does not fit is cut before the character that
// would cross the end, so no UTF-8 sequence is left half.
void copyDeviceText(const std::string &text, char *buffer, size_t size);

// What a system error number (errno) means for a device.
CaptureError captureErrorFromErrno(int error);

} // namespace capture
