/*
 * Presents several audio providers as one list of microphones and one of speakers. Opening an id
 * goes to the first provider that lists it, so an id shared by two belongs to the earlier one, and
 * an id that none lists gives NoDevice.
 */
#include "audiodevicelist.h"

#include "alsaaudio.h"
#include "devicechoice.h"
#include "meterspeaker.h"
#include "tonemicrophone.h"

namespace capture {

std::vector<std::shared_ptr<AudioProvider>> AudioDeviceList::defaultProviders(bool withTone, bool withMeter)
{
    std::vector<std::shared_ptr<AudioProvider>> providers {std::make_shared<AlsaAudioProvider>()};
    if (withTone)
        providers.push_back(std::make_shared<ToneMicrophoneProvider>());
    // The meter provider is built from the list as it stands before joining it, so it has to come
    // after the others and does not find itself there.
    if (withMeter)
        providers.push_back(std::make_shared<MeterSpeakerProvider>(providers));
    return providers;
}

AudioDeviceList::AudioDeviceList(std::vector<std::shared_ptr<AudioProvider>> providers)
    : m_providers(std::move(providers))
{ }

std::vector<DeviceInfo> AudioDeviceList::microphones() const
{
    return listAll(m_providers, &AudioProvider::microphones);
}

std::vector<DeviceInfo> AudioDeviceList::speakers() const
{
    return listAll(m_providers, &AudioProvider::speakers);
}

std::unique_ptr<Microphone> AudioDeviceList::openMicrophone(const std::string &id, CaptureError &error) const
{
    return openListed(m_providers, id, &AudioProvider::microphones, &AudioProvider::openMicrophone, error);
}

std::unique_ptr<Speaker> AudioDeviceList::openSpeaker(const std::string &id, CaptureError &error) const
{
    return openListed(m_providers, id, &AudioProvider::speakers, &AudioProvider::openSpeaker, error);
}

} // namespace capture
