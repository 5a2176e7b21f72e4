/*
 * Holds the description of one device as a copyable value and offers static calls that act on the
 * machine's devices. The value part lives in a private struct, and its setters change nothing but
 * that struct. The static calls keep no state here: they go to the one VqMediaHelper, either
 * directly, through a VqDeviceOps built over it, or on to its engine. Choosing a device therefore
 * takes a further call, such as setDefaultMic(), with the filled value.
 */
#include "vqmediasdk/vqdeviceinfo.h"

#include "v3/entity/privatecopy.h"
#include "vqdeviceops.h"
#include "vqmediahelper.h"

namespace zorvi {

namespace {

// Counted in bytes, not characters.
constexpr size_t kMaxNameBytes = 256;

// Builds a new VqDeviceOps for each call; it lives until the end of the calling expression, so
// nothing may be kept in it from one call to the next.
VqDeviceOps ops()
{
    return VqDeviceOps(VqMediaHelper::getInstance());
}

} // namespace

struct VqDeviceInfoPrivate
{
    std::string deviceName;
    // A new value already says Mic, so the type does not tell whether the value was ever filled.
    VqDeviceInfo::Device_Type deviceType = VqDeviceInfo::Mic;
    // Stays -1 until an index is set, which keeps an unset value apart from index 0.
    int deviceIndex = -1;
    std::string deviceUuid;
    unsigned int deviceId = 0;
};

VqDeviceInfo::VqDeviceInfo()
    : d(std::make_unique<VqDeviceInfoPrivate>())
{ }

// The private part is held by a unique_ptr, which cannot be copied, so each copy gets a struct of
// its own and later setters on one do not show in the other.
VqDeviceInfo::VqDeviceInfo(const VqDeviceInfo &other)
    : d(clonePrivate(other.d))
{ }

VqDeviceInfo &VqDeviceInfo::operator=(const VqDeviceInfo &other)
{
    if (this != &other)
        assignPrivate(d, other.d);
    return *this;
}

// Defined here because destroying the private part needs its complete type.
VqDeviceInfo::~VqDeviceInfo() = default;

std::string VqDeviceInfo::deviceName() const
{
    return d->deviceName;
}

// The end of a long name tells devices apart; the cut never splits a
// character.
void VqDeviceInfo::setDeviceName(const std::string &name)
{
    // A name of 300 bytes starts at byte 44, which keeps the last 256; a name of 256 bytes or
    // fewer is kept whole.
    size_t start = name.size() > kMaxNameBytes ? name.size() - kMaxNameBytes : 0;
    // UTF-8 continuation bytes have 10 as their top two bits. If bytes 44 and 45 of that name are
    // such bytes, the start moves to 46 and 254 bytes remain. A start of 0 is left alone, as
    // nothing was cut.
    while (start > 0 && start < name.size() && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80)
        ++start;
    // The start can reach the end of the name when the whole tail is continuation bytes; substr
    // then gives an empty name rather than throwing.
    d->deviceName = name.substr(start);
}

VqDeviceInfo::Device_Type VqDeviceInfo::deviceType() const
{
    return d->deviceType;
}

void VqDeviceInfo::setDeviceType(Device_Type type)
{
    d->deviceType = type;
}

int VqDeviceInfo::deviceIndex() const
{
    return d->deviceIndex;
}

void VqDeviceInfo::setDeviceIndex(int index)
{
    d->deviceIndex = index;
}

std::string VqDeviceInfo::deviceUuid() const
{
    return d->deviceUuid;
}

void VqDeviceInfo::setDeviceUuid(const std::string &uuid)
{
    d->deviceUuid = uuid;
}

unsigned int VqDeviceInfo::deviceId() const
{
    return d->deviceId;
}

void VqDeviceInfo::setDeviceId(unsigned int id)
{
    d->deviceId = id;
}

std::vector<VqDeviceInfo> VqDeviceInfo::getCameraList()
{
    return VqMediaHelper::getInstance().getCameraList();
}

std::vector<VqDeviceInfo> VqDeviceInfo::getMicList()
{
    return VqMediaHelper::getInstance().getMicList();
}

std::vector<VqDeviceInfo> VqDeviceInfo::getSoundList()
{
    return VqMediaHelper::getInstance().getSoundList();
}

VqDeviceInfo VqDeviceInfo::getCameraInfo(const std::string &name)
{
    return ops().getCameraInfo(name);
}

VqDeviceInfo VqDeviceInfo::getCameraInfoByUuid(const std::string &uuid)
{
    return ops().getCameraInfoByUuid(uuid);
}

VqDeviceInfo VqDeviceInfo::getMicInfo(const std::string &name)
{
    return ops().getMicInfo(name);
}

VqDeviceInfo VqDeviceInfo::getMicInfoByUuid(const std::string &uuid)
{
    return ops().getMicInfoByUuid(uuid);
}

VqDeviceInfo VqDeviceInfo::getSoundInfo(const std::string &name)
{
    return ops().getSoundInfo(name);
}

VqDeviceInfo VqDeviceInfo::getSoundInfoByUuid(const std::string &uuid)
{
    return ops().getSoundInfoByUuid(uuid);
}

VqDeviceInfo VqDeviceInfo::getDefaultMic()
{
    return VqMediaHelper::getInstance().getDefaultMic();
}

VqDeviceInfo VqDeviceInfo::getDefaultSound()
{
    return VqMediaHelper::getInstance().getDefaultSound();
}

// Makes the same helper call as setDefaultSound(), so only the device passed in can tell the
// helper which kind is meant; fill its type before calling.
void VqDeviceInfo::setDefaultMic(const VqDeviceInfo &device)
{
    VqMediaHelper::getInstance().setDefaultDevice(device);
}

void VqDeviceInfo::setDefaultSound(const VqDeviceInfo &device)
{
    VqMediaHelper::getInstance().setDefaultDevice(device);
}

int VqDeviceInfo::getMicVolume()
{
    return ops().getMicVolume();
}

int VqDeviceInfo::getSoundVolume()
{
    return ops().getSoundVolume();
}

int VqDeviceInfo::getRealMicVolume()
{
    return ops().getRealMicVolume();
}

int VqDeviceInfo::getRealSoundVolume()
{
    return ops().getRealSoundVolume();
}

// Takes a percentage, where setRealMicVolume() takes a plain value. Neither checks its range here,
// and setSysMicVolume() goes to the helper without VqDeviceOps.
void VqDeviceInfo::setMicVolume(int percent)
{
    ops().setMicVolume(percent);
}

void VqDeviceInfo::setSoundVolume(int percent)
{
    ops().setSoundVolume(percent);
}

void VqDeviceInfo::setRealMicVolume(int value)
{
    ops().setRealMicVolume(value);
}

void VqDeviceInfo::setRealSoundVolume(int value)
{
    ops().setRealSoundVolume(value);
}

int VqDeviceInfo::getSysMicVolume()
{
    return VqMediaHelper::getInstance().getSysMicVolume();
}

int VqDeviceInfo::getSysSoundVolume()
{
    return VqMediaHelper::getInstance().getSysSoundVolume();
}

void VqDeviceInfo::setSysMicVolume(int volume)
{
    VqMediaHelper::getInstance().setSysMicVolume(volume);
}

void VqDeviceInfo::setSysSoundVolume(int volume)
{
    VqMediaHelper::getInstance().setSysSoundVolume(volume);
}

void VqDeviceInfo::setSystemMicMute(bool mute)
{
    VqMediaHelper::getInstance().postSystemMicMute(mute);
}

bool VqDeviceInfo::systemMicMute()
{
    return VqMediaHelper::getInstance().getMicMute();
}

// The engine answers 0 for success, which becomes true here; the other switches below follow the
// same rule.
bool VqDeviceInfo::setEcStatus(bool enable, int mode)
{
    return VqMediaHelper::getInstance().engine().AveSetEcStatus(enable, mode) == 0;
}

bool VqDeviceInfo::setNsStatus(bool enable, int mode)
{
    return VqMediaHelper::getInstance().engine().AveSetNsStatus(enable, mode) == 0;
}

bool VqDeviceInfo::setAgcStatus(bool enable, int mode)
{
    return VqMediaHelper::getInstance().engine().AveSetAgcStatus(enable, mode) == 0;
}

bool VqDeviceInfo::setAutoDtd(bool enable, int mode)
{
    return VqMediaHelper::getInstance().engine().AveSetAutoDtd(enable, mode) == 0;
}

// Sets the engine's digital gain and, unlike the switches above, reports no result to the caller.
void VqDeviceInfo::setMicVolumeScale(float scale)
{
    VqMediaHelper::getInstance().engine().AveSetAudioDigitalAgc(scale);
}

bool VqDeviceInfo::getCameraencrypt(const std::string &name, int &first, int &second)
{
    return ops().getCameraencrypt(name, first, second);
}

} // namespace zorvi
