#pragma once

#include <string>

namespace zorvi {

// Device changes of the machine, as the device monitor reports them. Every
// event does nothing unless overridden.
class VqHotListener
{
public:
    virtual void updateAudioStatus(bool /*added*/, const std::string & /*deviceId*/) { }
    virtual void updateCameraStatus(bool /*added*/, const std::string & /*devicePath*/) { }
    virtual void defaultDeviceChanged(int /*event*/) { }

protected:
    ~VqHotListener() = default;
};

// Connectivity changes, as the network notifier reports them.
class VqNetworkListener
{
public:
    virtual void networkDisconnect() = 0;
    virtual void networkConnect() = 0;

protected:
    ~VqNetworkListener() = default;
};

} // namespace zorvi
