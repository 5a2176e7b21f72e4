#include "meterspeaker.h"

namespace capture {

std::vector<DeviceInfo> MeterSpeakerProvider::speakers()
{
    for (const auto &provider : m_machine)
        if (!provider->speakers().empty())
            return {};
    return {{kId, kName}};
}

std::unique_ptr<Microphone> MeterSpeakerProvider::openMicrophone(const std::string &, CaptureError &error)
{
    error = CaptureError::NoDevice;
    return nullptr;
}

std::unique_ptr<Speaker> MeterSpeakerProvider::openSpeaker(const std::string &id, CaptureError &error)
{
    // An id listed earlier is refused here once another provider has a speaker.
    if (id != kId || speakers().empty()) {
        error = CaptureError::NoDevice;
        return nullptr;
    }
    error = CaptureError::None;
    return std::make_unique<MeterSpeaker>();
}

} // namespace capture
