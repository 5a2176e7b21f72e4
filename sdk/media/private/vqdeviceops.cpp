/*
 * Finds devices by name or unique id in the helper's lists and converts volumes between percent
 * and the engine's scale. A camera that is not found is replaced by the first one listed, a mic or
 * speaker by the helper's default, and an empty record stands for no device. Volumes are read
 * straight from the engine, while writes go through only when the helper reports the device as
 * set.
 */
#include "vqdeviceops.h"

#include "vqmediahelper.h"

#include <algorithm>

namespace zorvi {

namespace {

enum class Key { Name, Uuid };

// The result points into list, so the caller keeps its list alive while using it. Null means no
// match, and among devices with the same text the first one wins.
const VqDeviceInfo *find(const std::vector<VqDeviceInfo> &list, Key key, const std::string &text)
{
    auto it = std::find_if(list.begin(), list.end(), [&](const VqDeviceInfo &device) {
        return (key == Key::Name ? device.deviceName() : device.deviceUuid()) == text;
    });
    return it == list.end() ? nullptr : &*it;
}

VqDeviceInfo cameraBy(VqMediaHelper &helper, Key key, const std::string &text)
{
    const std::vector<VqDeviceInfo> cameras = helper.getCameraList();
    if (const VqDeviceInfo *camera = find(cameras, key, text))
        return *camera;
    return cameras.empty() ? VqMediaHelper::emptyRecord(VqDeviceInfo::Camera) : cameras.front();
}

} // namespace

int VqDeviceOps::percentToEngine(int percent)
{
    // Integer scaling from 0..100 to 0..255 with the top value lowered by one: 50 gives 127, and
    // 100 gives 255 and so 254.
    const int value = percent * 255 / 100;
    return value == 255 ? 254 : value;
}

int VqDeviceOps::engineToPercent(int value)
{
    // Rounds down, so a value set in percent can read back one lower: 50 is stored as 127 and
    // returns as 49, 100 as 254 and returns as 99.
    return value * 100 / 255;
}

VqDeviceInfo VqDeviceOps::getCameraInfo(const std::string &name)
{
    return cameraBy(m_helper, Key::Name, name);
}

VqDeviceInfo VqDeviceOps::getCameraInfoByUuid(const std::string &uuid)
{
    return cameraBy(m_helper, Key::Uuid, uuid);
}

VqDeviceInfo VqDeviceOps::getMicInfo(const std::string &name)
{
    // This name asks for no mic, so it must not reach the fallback to the default one.
    if (name == "-1")
        return VqMediaHelper::emptyRecord(VqDeviceInfo::Mic);
    const std::vector<VqDeviceInfo> mics = m_helper.getMicList();
    if (const VqDeviceInfo *mic = find(mics, Key::Name, name))
        return *mic;
    return m_helper.getDefaultMic();
}

VqDeviceInfo VqDeviceOps::getMicInfoByUuid(const std::string &uuid)
{
    // An empty id is handled before the search, which would otherwise match a device that has no
    // id.
    if (uuid.empty())
        return m_helper.getDefaultMic();
    const std::vector<VqDeviceInfo> mics = m_helper.getMicList();
    if (const VqDeviceInfo *mic = find(mics, Key::Uuid, uuid))
        return *mic;
    return mics.empty() ? VqMediaHelper::emptyRecord(VqDeviceInfo::Mic) : m_helper.getDefaultMic();
}

VqDeviceInfo VqDeviceOps::getSoundInfo(const std::string &name)
{
    const std::vector<VqDeviceInfo> sounds = m_helper.getSoundList();
    if (const VqDeviceInfo *sound = find(sounds, Key::Name, name))
        return *sound;
    return m_helper.getDefaultSound();
}

VqDeviceInfo VqDeviceOps::getSoundInfoByUuid(const std::string &uuid)
{
    const std::vector<VqDeviceInfo> sounds = m_helper.getSoundList();
    if (const VqDeviceInfo *sound = uuid.empty() ? nullptr : find(sounds, Key::Uuid, uuid))
        return *sound;
    return m_helper.getDefaultSound();
}

int VqDeviceOps::getMicVolume()
{
    return engineToPercent(getRealMicVolume());
}

int VqDeviceOps::getSoundVolume()
{
    return engineToPercent(getRealSoundVolume());
}

int VqDeviceOps::getRealMicVolume()
{
    int value = 0;
    return m_helper.engine().AveGetMicVolume(&value) == 0 ? value : 0;
}

int VqDeviceOps::getRealSoundVolume()
{
    int value = 0;
    return m_helper.engine().AveGetSpeakerVolume(&value) == 0 ? value : 0;
}

void VqDeviceOps::setMicVolume(int percent)
{
    setRealMicVolume(percentToEngine(percent));
}

void VqDeviceOps::setSoundVolume(int percent)
{
    setRealSoundVolume(percentToEngine(percent));
}

void VqDeviceOps::setRealMicVolume(int value)
{
    if (m_helper.isMicSet())
        m_helper.engine().AveSetMicVolume(value);
}

void VqDeviceOps::setRealSoundVolume(int value)
{
    if (m_helper.isSoundSet())
        m_helper.engine().AveSetSpeakerVolume(value);
}

bool VqDeviceOps::getCameraencrypt(const std::string &name, int &first, int &second)
{
    const VqDeviceInfo *camera = nullptr;
    const std::vector<VqDeviceInfo> cameras = m_helper.getCameraList();
    camera = find(cameras, Key::Name, name);
    // The helper matches on the unique id, so a known name is translated to its id first.
    return m_helper.getCameraencrypt(camera ? camera->deviceUuid() : name, first, second);
}

} // namespace zorvi
