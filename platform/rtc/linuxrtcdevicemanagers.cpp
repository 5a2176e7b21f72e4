/*
 * Forwards device listing, selection, volume and test calls from the public manager interfaces to
 * the engine's audio and video capture objects. The managers keep no state beyond the engine
 * reference, so what is current is read from the engine at the time of the call. The helpers in
 * the unnamed namespace hold the shared argument checks and turn capture results into Rtc codes.
 * The microphone test goes through the engine itself, because it shares the microphone with a
 * joined channel, while the speaker test goes straight to the audio object.
 */
#include "linuxrtcdevicemanagers.h"

#include "linuxrtcengine.h"
#include "rtcdevicelist.h"

#include <functional>

using capture::CaptureError;

namespace {

// Copies ids and names into a new list, so the result is a snapshot that later plugging does not
// change. Nothing here keeps the pointer: the caller owns it. With no devices the caller gets an
// empty collection, not null.
RtcDeviceCollection *collectionOf(const std::vector<capture::DeviceInfo> &devices)
{
    std::vector<RtcDeviceEntry> entries;
    entries.reserve(devices.size());
    for (const capture::DeviceInfo &device : devices)
        entries.push_back({device.id, device.name});
    return new RtcDeviceList(std::move(entries));
}

// Writes the current id, empty when there is no device of the kind.
int currentIdInto(const std::string &id, char *deviceId)
{
    // An empty id is still copied before RtcErrNoDevice is returned, so the caller's buffer is
    // written in both cases and holds no stale id.
    if (!deviceId)
        return RtcErrInvalidArgument;
    rtcCopyText(id, deviceId, kRtcDeviceBufferSize);
    return id.empty() ? RtcErrNoDevice : RtcOk;
}

// An id from outside: present and no longer than a device buffer holds.
bool goodId(const char *deviceId)
{
    // The strict comparison leaves room for the terminating zero: an id of exactly
    // kRtcDeviceBufferSize characters is refused, one character shorter passes.
    return deviceId && *deviceId && std::char_traits<char>::length(deviceId) < kRtcDeviceBufferSize;
}

int volumeInto(int value, int *volume)
{
    if (!volume)
        return RtcErrInvalidArgument;
    *volume = value;
    return RtcOk;
}

// Both ends count: 0 and 255 pass, -1 and 256 are refused rather than clamped.
bool goodVolume(int volume)
{
    return volume >= 0 && volume <= 255;
}

// Makes deviceId the current device of a kind through select.
int selectDevice(LinuxRtcEngine &engine, const char *deviceId, const std::string &kind,
                 const std::function<CaptureError(const std::string &)> &select)
{
    // Has to come before select, whose argument is built as a std::string from the pointer; that
    // is undefined for null.
    if (!goodId(deviceId))
        return RtcErrInvalidArgument;
    const CaptureError error = select(deviceId);
    // Returned without engine.fail, so an unknown id gives the caller a code but raises no
    // onError. The other capture errors below do both.
    if (error == CaptureError::NoDevice)
        return RtcErrNoDevice;
    // A device that cannot start stays the chosen one: the user sees the
    // error rather than another device.
    if (error != CaptureError::None)
        return engine.fail(LinuxRtcEngine::codeOf(error), kind + " " + deviceId + " could not start");
    engine.log().write(RtcEngineLog::Info, kind + " " + deviceId);
    return RtcOk;
}

} // namespace

RtcDeviceCollection *LinuxAudioDeviceManager::enumeratePlaybackDevices()
{
    return collectionOf(m_engine.audio().speakers());
}

RtcDeviceCollection *LinuxAudioDeviceManager::enumerateRecordingDevices()
{
    return collectionOf(m_engine.audio().microphones());
}

int LinuxAudioDeviceManager::setPlaybackDevice(const char *deviceId)
{
    return selectDevice(m_engine, deviceId, "speaker",
                        [this](const std::string &id) { return m_engine.audio().setSpeaker(id); });
}

int LinuxAudioDeviceManager::getPlaybackDevice(char *deviceId)
{
    return currentIdInto(m_engine.audio().currentSpeaker(), deviceId);
}

int LinuxAudioDeviceManager::setRecordingDevice(const char *deviceId)
{
    return selectDevice(m_engine, deviceId, "microphone",
                        [this](const std::string &id) { return m_engine.audio().setMicrophone(id); });
}

int LinuxAudioDeviceManager::getRecordingDevice(char *deviceId)
{
    return currentIdInto(m_engine.audio().currentMicrophone(), deviceId);
}

int LinuxAudioDeviceManager::startRecordingDeviceTest(int indicationIntervalMs)
{
    // The interval is checked by the engine, which refuses zero and negative values.
    return m_engine.startRecordingTest(indicationIntervalMs);
}

int LinuxAudioDeviceManager::stopRecordingDeviceTest()
{
    return m_engine.stopRecordingTest();
}

int LinuxAudioDeviceManager::startPlaybackDeviceTest(const char *filePath)
{
    if (!filePath || !*filePath)
        return RtcErrInvalidArgument;
    // Filled in by startSound; it is appended to the error text only when it says something, so
    // the message never ends in a bare colon.
    std::string reason;
    const CaptureError error
        = m_engine.audio().startSound(capture::LocalAudio::Sound::SpeakerTest, filePath, -1, reason);
    if (error != CaptureError::None)
        return m_engine.fail(LinuxRtcEngine::codeOf(error),
                             std::string("speaker test with ") + filePath + " could not start"
                                 + (reason.empty() ? "" : ": " + reason));
    m_engine.log().write(RtcEngineLog::Info, std::string("speaker test started with ") + filePath);
    return RtcOk;
}

int LinuxAudioDeviceManager::stopPlaybackDeviceTest()
{
    // Answers RtcOk whether or not a test was playing. The engine's release also stops this sound,
    // so a test left running ends there.
    m_engine.audio().stopSound(capture::LocalAudio::Sound::SpeakerTest);
    return RtcOk;
}

int LinuxAudioDeviceManager::getRecordingDeviceVolume(int *volume)
{
    return volumeInto(m_engine.audio().microphoneVolume(), volume);
}

int LinuxAudioDeviceManager::setRecordingDeviceVolume(int volume)
{
    // Checked before the audio object is touched, so a refused value leaves the old volume in
    // place.
    if (!goodVolume(volume))
        return RtcErrInvalidArgument;
    m_engine.audio().setMicrophoneVolume(volume);
    return RtcOk;
}

int LinuxAudioDeviceManager::getPlaybackDeviceVolume(int *volume)
{
    return volumeInto(m_engine.audio().speakerVolume(), volume);
}

int LinuxAudioDeviceManager::setPlaybackDeviceVolume(int volume)
{
    if (!goodVolume(volume))
        return RtcErrInvalidArgument;
    m_engine.audio().setSpeakerVolume(volume);
    return RtcOk;
}

RtcDeviceCollection *LinuxVideoDeviceManager::enumerateVideoDevices()
{
    return collectionOf(m_engine.video().cameras());
}

int LinuxVideoDeviceManager::setDevice(const char *deviceId)
{
    // The engine reference is captured through this and used before selectDevice returns, so the
    // lambda never outlives the manager.
    return selectDevice(m_engine, deviceId, "camera",
                        [this](const std::string &id) { return m_engine.video().setCurrentCamera(id); });
}

int LinuxVideoDeviceManager::getDevice(char *deviceId)
{
    return currentIdInto(m_engine.video().currentCamera(), deviceId);
}
