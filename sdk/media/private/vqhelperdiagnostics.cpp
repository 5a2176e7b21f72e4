/*
 * Serves the log's diagnostics by forwarding each question to the media helper and reducing its
 * device records to index, name and unique id. The list calls wait inside the helper until the
 * engine is initialised, so a caller that must not block asks isInitFinished first.
 */
#include "vqhelperdiagnostics.h"

#include "vqmediahelper.h"

namespace zorvi {

namespace {

std::vector<MediaDevice> devices(const std::vector<VqDeviceInfo> &list)
{
    std::vector<MediaDevice> found;
    found.reserve(list.size());
    for (const VqDeviceInfo &device : list)
        found.push_back({device.deviceIndex(), device.deviceName(), device.deviceUuid()});
    return found;
}

} // namespace

bool VqHelperDiagnostics::isInitFinished()
{
    return m_helper.isInitFinished();
}

std::string VqHelperDiagnostics::engineVersion()
{
    return m_helper.getEngineVersion();
}

std::string VqHelperDiagnostics::sdkVersion()
{
    return VqMediaHelper::getVersion();
}

std::vector<MediaDevice> VqHelperDiagnostics::micList()
{
    return devices(m_helper.getMicList());
}

std::vector<MediaDevice> VqHelperDiagnostics::soundList()
{
    return devices(m_helper.getSoundList());
}

std::vector<MediaDevice> VqHelperDiagnostics::cameraList()
{
    return devices(m_helper.getCameraList());
}

} // namespace zorvi
