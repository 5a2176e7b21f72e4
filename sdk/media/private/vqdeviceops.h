#pragma once

#include "vqmediasdk/vqdeviceinfo.h"

#include <string>

namespace zorvi {

class VqMediaHelper;

// What VqDeviceInfo's static operations do, over one helper: look-ups with
// their fallbacks and the engine's volumes in percent.
class VqDeviceOps
{
public:
    explicit VqDeviceOps(VqMediaHelper &helper)
        : m_helper(helper)
    { }

    VqDeviceInfo getCameraInfo(const std::string &name);
    VqDeviceInfo getCameraInfoByUuid(const std::string &uuid);
    VqDeviceInfo getMicInfo(const std::string &name);
    VqDeviceInfo getMicInfoByUuid(const std::string &uuid);
    VqDeviceInfo getSoundInfo(const std::string &name);
    VqDeviceInfo getSoundInfoByUuid(const std::string &uuid);

    // A failing engine call reads as 0.
    int getMicVolume();
    int getSoundVolume();
    int getRealMicVolume();
    int getRealSoundVolume();
    // Only while the device is selected in the engine.
    void setMicVolume(int percent);
    void setSoundVolume(int percent);
    void setRealMicVolume(int value);
    void setRealSoundVolume(int value);

    // The named camera (or, when no camera has that name, the camera whose
    // unique id it is) needs an unlock pair.
    bool getCameraencrypt(const std::string &name, int &first, int &second);

    static int percentToEngine(int percent);
    static int engineToPercent(int value);

private:
    VqMediaHelper &m_helper;
};

} // namespace zorvi
