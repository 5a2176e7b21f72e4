#pragma once

#include "vqmediasdk/zorvi_export.h"

#include <memory>
#include <string>
#include <vector>

namespace zorvi {

struct VqDeviceInfoPrivate;

// One microphone, speaker or camera; its static operations are the host's way
// to the device lists, the defaults, the volumes and the engine's sound
// processing switches.
class ZORVI_EXPORT VqDeviceInfo
{
public:
    enum Device_Type { Mic = 0, Sound = 1, Camera = 2 };

    VqDeviceInfo();
    VqDeviceInfo(const VqDeviceInfo &other);
    VqDeviceInfo &operator=(const VqDeviceInfo &other);
    ~VqDeviceInfo();

    std::string deviceName() const;
    // Keeps at most the last 256 bytes, starting on a character boundary.
    void setDeviceName(const std::string &name);
    Device_Type deviceType() const;
    void setDeviceType(Device_Type type);
    // -1 when the record names no device.
    int deviceIndex() const;
    void setDeviceIndex(int index);
    std::string deviceUuid() const;
    void setDeviceUuid(const std::string &uuid);
    unsigned int deviceId() const;
    void setDeviceId(unsigned int id);

    static std::vector<VqDeviceInfo> getCameraList();
    static std::vector<VqDeviceInfo> getMicList();
    static std::vector<VqDeviceInfo> getSoundList();
    static VqDeviceInfo getCameraInfo(const std::string &name);
    static VqDeviceInfo getCameraInfoByUuid(const std::string &uuid);
    static VqDeviceInfo getMicInfo(const std::string &name);
    static VqDeviceInfo getMicInfoByUuid(const std::string &uuid);
    static VqDeviceInfo getSoundInfo(const std::string &name);
    static VqDeviceInfo getSoundInfoByUuid(const std::string &uuid);
    static VqDeviceInfo getDefaultMic();
    static VqDeviceInfo getDefaultSound();
    static void setDefaultMic(const VqDeviceInfo &device);
    static void setDefaultSound(const VqDeviceInfo &device);

    // Engine volumes: percent, or the engine's own 0-255.
    static int getMicVolume();
    static int getSoundVolume();
    static int getRealMicVolume();
    static int getRealSoundVolume();
    static void setMicVolume(int percent);
    static void setSoundVolume(int percent);
    static void setRealMicVolume(int value);
    static void setRealSoundVolume(int value);

    // The operating system's volume (0-100) and mute of the current devices.
    static int getSysMicVolume();
    static int getSysSoundVolume();
    static void setSysMicVolume(int volume);
    static void setSysSoundVolume(int volume);
    static void setSystemMicMute(bool mute);
    static bool systemMicMute();

    static bool setEcStatus(bool enable, int mode);
    static bool setNsStatus(bool enable, int mode);
    static bool setAgcStatus(bool enable, int mode);
    static bool setAutoDtd(bool enable, int mode);
    static void setMicVolumeScale(float scale);
    // True with the camera's unlock pair when the named camera needs one.
    static bool getCameraencrypt(const std::string &name, int &first, int &second);

private:
    std::unique_ptr<VqDeviceInfoPrivate> d;
};

} // namespace zorvi
