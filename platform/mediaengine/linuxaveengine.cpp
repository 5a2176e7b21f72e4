/*
 * Answers media engine calls with the cameras, microphones and speakers of the local machine.
 * Calls that touch devices or sound first need AveCreate, which starts the network and sets
 * m_created; the sink, trace, user id and version calls work without it. Device lookups go to
 * m_devices, sound goes through m_audio, and an open camera preview is a VideoSource kept in
 * m_previews under its handle, sending its frames to m_observer. m_mutex guards the stream maps,
 * the user id and the audio switches, and is released before streams are stopped.
 */
#include "linuxaveengine.h"

#include "audiodevicelist.h"
#include "playstream.h"
#include "publishstream.h"
#include "testpatterncamera.h"
#include "tonemicrophone.h"
#include "v4l2camera.h"
#include "videosource.h"

#include <cmath>

namespace {

constexpr const char *kVersion = "1.0.0-local";

// A null pointer picks the defaults, V4L2 cameras plus the test pattern; a pointer to an empty
// list is taken as given and leaves the engine without camera providers.
std::vector<std::shared_ptr<capture::CameraProvider>>
camerasOf(const std::shared_ptr<std::vector<std::shared_ptr<capture::CameraProvider>>> &given)
{
    if (given)
        return *given;
    return {std::make_shared<capture::V4l2CameraProvider>(), std::make_shared<capture::TestPatternCameraProvider>()};
}

std::vector<std::shared_ptr<capture::AudioProvider>> audioOf(const LinuxAveEngineOptions &options)
{
    if (options.audio)
        return *options.audio;
    // The first argument is true only when options.microphone names the tone microphone.
    return capture::AudioDeviceList::defaultProviders(capture::ToneMicrophoneProvider::isNamed(options.microphone),
                                                      true);
}

// Both ends count: 0 and 255 pass, -1 and 256 do not.
bool isVolume(int volume)
{
    return volume >= 0 && volume <= 255;
}

} // namespace

// The caller owns the engine and has to call AveCreate on it before using devices.
std::unique_ptr<AveEngine> createLinuxAveEngine(LinuxAveEngineOptions options)
{
    return std::make_unique<LinuxAveEngine>(std::move(options));
}

// m_audio takes its providers from m_devices, so m_devices must be constructed first. The callback
// captures this and passes microphone and outside sound to sendSound, which is why the destructor
// stops m_audio before it takes the streams apart.
LinuxAveEngine::LinuxAveEngine(LinuxAveEngineOptions options)
    : m_timings(options.timings)
    , m_devices(camerasOf(options.cameras), audioOf(options))
    , m_audio(std::make_unique<EngineAudio>(
          m_devices.audioProviders(), m_devices, m_observer, m_trace, m_timings.audioMs,
          [this](const int16_t *microphone, const int16_t *outside) { sendSound(microphone, outside); }))
{ }

LinuxAveEngine::~LinuxAveEngine()
{
    m_audio->stop();
    std::map<int, std::shared_ptr<PublishStream>> publish;
    std::map<int, std::shared_ptr<PlayStream>> play;
    std::map<int, std::shared_ptr<VideoSource>> previews;
    {
        // The maps are emptied under the lock but their streams are closed after it, so a stream
        // that needs m_mutex while it winds down cannot deadlock here.
        std::lock_guard<std::mutex> lock(m_mutex);
        publish.swap(m_publish);
        play.swap(m_play);
        previews.swap(m_previews);
    }
    for (auto &preview : previews)
        preview.second->stop();
    for (auto &stream : publish) {
        stream.second->close();
        stream.second->stopAll();
    }
    for (auto &stream : play)
        stream.second->close();
    // The network goes last, after the streams have been closed.
    stopNetwork();
}

// A repeated call answers AveOk without starting a second network. m_createMutex makes two
// simultaneous first calls run one after the other, and m_created is set only once startNetwork
// has returned. The three numbers are only traced.
int LinuxAveEngine::AveCreate(int a, int b, int c)
{
    std::lock_guard<std::mutex> lock(m_createMutex);
    if (m_created)
        return AveOk;
    startNetwork();
    m_created = true;
    m_trace.format(AveTraceInfo, "engine %s created (%d, %d, %d)", kVersion, a, b, c);
    return AveOk;
}

// The preview callback reads m_observer for each frame, so a sink set after a camera was opened
// still gets its later frames, and null ends them.
int LinuxAveEngine::AveSetSDKSink(AveObserver *observer)
{
    m_observer = observer;
    return AveOk;
}

// The buffer comes without a size, so the caller must provide kAveVersionBytes.
int LinuxAveEngine::AveGetSDKVersion(char *buffer)
{
    if (!buffer)
        return AveErrInvalidArgument;
    capture::copyDeviceText(kVersion, buffer, kAveVersionBytes);
    return AveOk;
}

int LinuxAveEngine::AveSetUserId(const char *userId)
{
    if (!userId)
        return AveErrInvalidArgument;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_userId = userId;
    return AveOk;
}

int LinuxAveEngine::AveSetTraceFilter(int filter)
{
    m_trace.setFilter(filter);
    return AveOk;
}

// Setting the callback before AveCreate lets it receive the line that call traces, if the filter
// allows it.
int LinuxAveEngine::AveSetTraceCallback(AveTraceCallback *callback)
{
    m_trace.setCallback(callback);
    return AveOk;
}

// The count is the return value itself, so an error code shares the int with it; the microphone
// and speaker counts answer through a pointer instead.
int LinuxAveEngine::AveNumberOfCaptureDevices()
{
    if (!m_created)
        return AveErrNotCreated;
    return m_devices.count(EngineDevices::Cameras);
}

int LinuxAveEngine::AveGetCaptureDevice(int index, char *name, int nameBytes, char *uniqueId, int uniqueIdBytes)
{
    if (!m_created)
        return AveErrNotCreated;
    // Sizes below 1 are refused before the casts to size_t below, where -1 would turn into a huge
    // length.
    if (!name || !uniqueId || nameBytes < 1 || uniqueIdBytes < 1)
        return AveErrInvalidArgument;
    capture::DeviceInfo camera;
    if (!m_devices.device(EngineDevices::Cameras, index, camera))
        return AveErrNoDevice;
    capture::copyDeviceText(camera.name, name, size_t(nameBytes));
    capture::copyDeviceText(camera.id, uniqueId, size_t(uniqueIdBytes));
    return AveOk;
}

int LinuxAveEngine::AveGetNumOfRecordingDevices(int *count)
{
    if (!m_created)
        return AveErrNotCreated;
    if (!count)
        return AveErrInvalidArgument;
    *count = m_devices.count(EngineDevices::Microphones);
    return AveOk;
}

int LinuxAveEngine::AveGetNumOfPlayoutDevices(int *count)
{
    if (!m_created)
        return AveErrNotCreated;
    if (!count)
        return AveErrInvalidArgument;
    *count = m_devices.count(EngineDevices::Speakers);
    return AveOk;
}

// Shared by the microphone and speaker name calls. Neither passes a size, so name and guid must
// each have room for kAveAudioDeviceTextBytes.
int LinuxAveEngine::copyAudioDevice(EngineDevices::Kind kind, int index, char *name, char *guid)
{
    if (!m_created)
        return AveErrNotCreated;
    if (!name || !guid)
        return AveErrInvalidArgument;
    capture::DeviceInfo device;
    if (!m_devices.device(kind, index, device))
        return AveErrNoDevice;
    capture::copyDeviceText(device.name, name, kAveAudioDeviceTextBytes);
    capture::copyDeviceText(device.id, guid, kAveAudioDeviceTextBytes);
    return AveOk;
}

int LinuxAveEngine::AveGetRecordingDeviceName(int index, char *name, char *guid)
{
    return copyAudioDevice(EngineDevices::Microphones, index, name, guid);
}

int LinuxAveEngine::AveGetPlayoutDeviceName(int index, char *name, char *guid)
{
    return copyAudioDevice(EngineDevices::Speakers, index, name, guid);
}

int LinuxAveEngine::AveSetRecordingDevice(int index, int)
{
    return m_created ? m_audio->selectMicrophone(index) : AveErrNotCreated;
}

int LinuxAveEngine::AveSetPlayoutDevice(int index)
{
    return m_created ? m_audio->selectSpeaker(index) : AveErrNotCreated;
}

// Callers fetch the kept volume before m_created is checked here; that works because m_audio
// exists from the constructor on.
int LinuxAveEngine::readVolume(int kept, int *volume) const
{
    if (!m_created)
        return AveErrNotCreated;
    if (!volume)
        return AveErrInvalidArgument;
    *volume = kept;
    return AveOk;
}

int LinuxAveEngine::AveGetMicVolume(int *volume)
{
    return readVolume(m_audio->microphoneVolume(), volume);
}

// The member pointer picks the microphone or speaker setter, so both share one check: 255 is
// passed on, while 256 answers AveErrInvalidArgument and leaves the volume as it was.
int LinuxAveEngine::setVolume(void (EngineAudio::*set)(int), int volume)
{
    if (!m_created)
        return AveErrNotCreated;
    if (!isVolume(volume))
        return AveErrInvalidArgument;
    ((*m_audio).*set)(volume);
    return AveOk;
}

int LinuxAveEngine::AveSetMicVolume(int volume)
{
    return setVolume(&EngineAudio::setMicrophoneVolume, volume);
}

int LinuxAveEngine::AveGetSpeakerVolume(int *volume)
{
    return readVolume(m_audio->speakerVolume(), volume);
}

int LinuxAveEngine::AveSetSpeakerVolume(int volume)
{
    return setVolume(&EngineAudio::setSpeakerVolume, volume);
}

int LinuxAveEngine::setAudioSwitch(AudioSwitch &audioSwitch, const char *name, bool enable, int mode)
{
    if (!m_created)
        return AveErrNotCreated;
    if (mode < 0)
        return AveErrInvalidArgument;
    {
        // The lock covers just the two fields, so that they change together, and is released
        // before the trace call.
        std::lock_guard<std::mutex> lock(m_mutex);
        audioSwitch.enabled = enable;
        audioSwitch.mode = mode;
    }
    // This engine processes no sound: only the switch is kept.
    m_trace.format(AveTraceDetail, "%s %s, mode %d", name, enable ? "on" : "off", mode);
    return AveOk;
}

int LinuxAveEngine::AveSetEcStatus(bool enable, int mode)
{
    return setAudioSwitch(m_echoCancel, "echo cancellation", enable, mode);
}

int LinuxAveEngine::AveSetNsStatus(bool enable, int mode)
{
    return setAudioSwitch(m_noiseSuppress, "noise suppression", enable, mode);
}

int LinuxAveEngine::AveSetAgcStatus(bool enable, int mode)
{
    return setAudioSwitch(m_gainControl, "gain control", enable, mode);
}

int LinuxAveEngine::AveSetAutoDtd(bool enable, int mode)
{
    return setAudioSwitch(m_doubleTalk, "double-talk detection", enable, mode);
}

int LinuxAveEngine::AveSetAudioDigitalAgc(float gain)
{
    if (!m_created)
        return AveErrNotCreated;
    // The isfinite test is needed because NaN < 0 is false and would get through, as would
    // positive infinity. A gain of 0 is accepted.
    if (!std::isfinite(gain) || gain < 0)
        return AveErrInvalidArgument;
    m_audio->setMicrophoneGain(gain);
    return AveOk;
}

int LinuxAveEngine::AveOpenVideoDevice(int *handle, int deviceIndex, int fps, int width, int height, int, void *)
{
    if (!m_created)
        return AveErrNotCreated;
    // The order differs from the parameters: fps 15, width 640, height 480 become {640, 480, 15}.
    const capture::VideoFormat format {width, height, fps};
    if (!handle || !capture::isValidVideoFormat(format))
        return AveErrInvalidArgument;
    int result = AveOk;
    // When no camera comes back, result holds the code to answer.
    std::unique_ptr<capture::Camera> camera = m_devices.openCamera(deviceIndex, m_trace, result);
    if (!camera)
        return result;
    // The number is taken before the camera starts because the frame callback captures it. Frames
    // can therefore reach the sink before the caller has read *handle, which is written only on
    // success.
    const int opened = newHandle();
    auto source = std::make_shared<VideoSource>(m_trace);
    result = source->startCamera(std::move(camera), format,
                                 [this, opened](unsigned char *data, int length, int frameWidth, int frameHeight) {
                                     // One read into a local makes the null check and the call use
                                     // the same pointer, even if AveSetSDKSink changes it in
                                     // between. Without a sink the frame is dropped.
                                     if (AveObserver *o = m_observer)
                                         o->OnAveLocalVideoFrame(data, length, opened, frameWidth, frameHeight);
                                 });
    if (result != AveOk)
        return result;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_previews[opened] = source;
    }
    *handle = opened;
    m_trace.format(AveTraceInfo, "camera %d shown as %d at %d x %d, %d a second", deviceIndex, opened, width, height,
                   fps);
    return AveOk;
}

// The entry leaves the map under the lock, so of two closes for one handle the second gets
// AveErrUnknownHandle. The local shared_ptr keeps the source alive for stop(), which runs
// unlocked. The device index is ignored.
int LinuxAveEngine::AveCloseVideoDevice(int handle, int)
{
    if (!m_created)
        return AveErrNotCreated;
    std::shared_ptr<VideoSource> source;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_previews.find(handle);
        if (found == m_previews.end())
            return AveErrUnknownHandle;
        source = found->second;
        m_previews.erase(found);
    }
    source->stop();
    return AveOk;
}

// Accepts the handle of a preview or of a publish stream.
int LinuxAveEngine::AveSetCameraPassWord(int handle, int, int)
{
    if (!m_created)
        return AveErrNotCreated;
    std::lock_guard<std::mutex> lock(m_mutex);
    // The cameras of this machine need no unlock pair; the handle is checked all the same.
    return m_previews.count(handle) || m_publish.count(handle) ? AveOk : AveErrUnknownHandle;
}

int LinuxAveEngine::AveOpenAudioRecordingDevice(int *handle, int deviceIndex)
{
    if (!m_created)
        return AveErrNotCreated;
    if (!handle)
        return AveErrInvalidArgument;
    // The handle is chosen first because the test is opened under it; on failure *handle stays
    // untouched.
    const int opened = newHandle();
    const int result = m_audio->openMicrophoneTest(deviceIndex, opened);
    if (result == AveOk)
        *handle = opened;
    return result;
}

int LinuxAveEngine::AveCloseAudioRecordingDevice(int handle, int)
{
    return m_created ? m_audio->closeMicrophoneTest(handle) : AveErrNotCreated;
}

int LinuxAveEngine::AveOpenPlayoutDevice(int *handle, int deviceIndex, const char *file)
{
    if (!m_created)
        return AveErrNotCreated;
    if (!handle || !file)
        return AveErrInvalidArgument;
    const int opened = newHandle();
    const int result = m_audio->openSpeakerTest(deviceIndex, file, opened);
    if (result == AveOk)
        *handle = opened;
    return result;
}

int LinuxAveEngine::AveClosePlayoutDevice(int handle, int)
{
    return m_created ? m_audio->closeSpeakerTest(handle) : AveErrNotCreated;
}

// Only the upper length limit is checked here; the remaining arguments go to putOutside as they
// came, and its result is the answer.
int LinuxAveEngine::AveInPutPCMToMix(const unsigned char *pcm, int length, int a, int b, int c)
{
    if (!m_created)
        return AveErrNotCreated;
    if (length > kAveMaxPcmMixBytes)
        return AveErrInvalidArgument;
    return m_audio->putOutside(pcm, length, a, b, c);
}

int LinuxAveEngine::AveExternalMeidaAudioInput(bool on)
{
    if (!m_created)
        return AveErrNotCreated;
    m_audio->setOutsideInput(on);
    return AveOk;
}

// Unlike the microphone gain, the scale is not checked here; setOutsideScale decides the answer.
int LinuxAveEngine::AveSetMixVolumeScaling(float scale)
{
    return m_created ? m_audio->setOutsideScale(scale) : AveErrNotCreated;
}
