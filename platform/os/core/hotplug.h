#pragma once

#include <functional>
#include <string>

// What the device monitors hand on: a change code and the device's id or path
// (UTF-8, passed on byte for byte as the system gave it).
enum HotPlugCode {
    HotPlugAdded = 0, // arrived, or became usable again
    HotPlugRemoved = 1, // left, or became unusable
    HotPlugDefaultCaptureChanged = 2,
    HotPlugDefaultRenderChanged = 3,
};

// Called on the monitor's own thread; it must not stop that monitor.
using HotPlugCallback = std::function<void(int code, const std::string &id)>;

class HotPlugMonitor
{
public:
    enum Result { Started = 0, StartFailed = -1 };

    virtual ~HotPlugMonitor() = default;

    // Starts watching on a thread of the monitor's own. Started also when it
    // already runs (the first callback stays).
    virtual Result start(HotPlugCallback callback) = 0;
    // Stops watching; no callback runs once it returns.
    virtual void stop() = 0;
};
