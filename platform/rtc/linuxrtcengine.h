#pragma once

#include "audiodevice.h"
#include "camera.h"
#include "devicewatcher.h"
#include "localaudio.h"
#include "localvideocapture.h"
#include "mediarelaychannel.h"
#include "rtcengine.h"
#include "rtcenginelog.h"
#include "rtctaskthread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct LinuxRtcEngineOptions
{
    // The camera to start on, by id or name ("Rtc"/"camera"); when it is not
    // listed, the first camera listed.
    std::string camera;
    // The microphone likewise ("Rtc"/"microphone"). Naming the tone
    // microphone lists it after the machine's microphones.
    std::string microphone;
    // Where devices come from; empty: the machine's cameras and the test
    // pattern, the machine's sound devices (and the tone microphone).
    std::vector<std::shared_ptr<capture::CameraProvider>> cameraProviders;
    std::vector<std::shared_ptr<capture::AudioProvider>> audioProviders;
    // How often devices are listed again to notice those plugged in or
    // unplugged; 0: never.
    int deviceWatchIntervalMs = 2000;
    // Pictures a second at most, whatever the encoder configuration asks
    // ("Rtc"/"maxFps"); 1 to 60.
    int maxFps = 15;
    // The media relay channels are joined at ("ws://host/media"), and the
    // link to it; without both, joining and the last-mile test are not
    // supported.
    std::string mediaRelayUrl;
    RtcMediaTransportFactory mediaTransportFactory;
    // How often the relay is pinged for the round trip, the statistics and
    // the network quality.
    int pingIntervalMs = 2000;
};

// The engine on this machine, over the capture core: the test pattern and
// V4L2 cameras, ALSA sound devices and the tone microphone.
std::unique_ptr<RtcEngine> createLinuxRtcEngine(const LinuxRtcEngineOptions &options = {});

class LinuxAudioDeviceManager;
class LinuxVideoDeviceManager;
class LinuxRtcParameters;

class LinuxRtcEngine : public RtcEngine
{
public:
    explicit LinuxRtcEngine(const LinuxRtcEngineOptions &options);
    ~LinuxRtcEngine() override;

    int initialize(const RtcEngineContext &context) override;
    void release() override;
    int setChannelProfile(int profile) override;
    int joinChannel(const char *token, const char *channelId, const char *info, uint32_t uid) override;
    int leaveChannel() override;
    int renewToken(const char *token) override;
    int queryInterface(RtcInterfaceId id, void **out) override;
    int enableVideo() override;
    int disableVideo() override;
    int setVideoEncoderConfiguration(const RtcVideoEncoderConfiguration &configuration) override;
    int setupLocalVideo(const RtcVideoCanvas &canvas) override;
    int setupRemoteVideo(const RtcVideoCanvas &canvas) override;
    int startPreview() override;
    int stopPreview() override;
    int enableLastmileTest() override;
    int disableLastmileTest() override;

    // For the engine's interfaces.
    RtcEngineLog &log() { return m_log; }
    capture::LocalAudio &audio() { return *m_audio; }
    LocalVideoCapture &video() { return *m_video; }
    // Runs event on the engine's event thread; dropped without a handler.
    void raise(std::function<void(RtcEngineEventHandler &)> event);
    // Logs a failed step and reports it through the error event.
    int fail(int code, const std::string &text);
    int setCaptureSwitch(bool on);
    void setVolumeIndicationInterval(int intervalMs);
    int startRecordingTest(int intervalMs);
    int stopRecordingTest();
    int registerVideoFrameObserver(RtcVideoFrameObserver *observer);
    int registerAudioFrameObserver(RtcAudioFrameObserver *observer);

    // The RtcError of a capture error.
    static int codeOf(capture::CaptureError error);

private:
    bool initialized() const;
    // Sets one of the conditions of capturing (a field of this object) and
    // starts or stops the camera accordingly.
    int setCaptureCondition(bool &condition, bool value);
    // Starts or stops the camera as switches and users want it; m_mutex held.
    int updateCaptureLocked();
    // Starts or stops the microphone as its test and the channel want it; m_mutex held.
    int updateMicrophoneLocked();
    capture::VideoFormat captureFormat(const RtcVideoEncoderConfiguration &configuration) const;
    void onCapturedFrame(const capture::I420Frame &picture);
    void onRecordedBlock(const int16_t *samples, size_t count);
    // The channel's side.
    void onChannelMembership(bool inChannel);
    void onRemoteVideo(uint32_t uid, int width, int height, const uint8_t *i420, int64_t captureMs);
    void onRemoteAudio(uint32_t uid, const int16_t *samples, size_t count);
    void onDeviceChange(int type, const capture::DeviceInfo &device, bool present);

    RtcEngineLog m_log;
    std::unique_ptr<LocalVideoCapture> m_video;
    std::unique_ptr<capture::LocalAudio> m_audio;
    std::unique_ptr<LinuxAudioDeviceManager> m_audioManager;
    std::unique_ptr<LinuxVideoDeviceManager> m_videoManager;
    std::unique_ptr<LinuxRtcParameters> m_parameters;
    DeviceWatcher m_deviceWatcher;
    const int m_deviceWatchIntervalMs;
    const int m_maxFps;
    const MediaRelayChannel::Options m_channelOptions;

    mutable std::mutex m_mutex;
    bool m_initialized = false;
    int m_channelProfile = RtcChannelProfileCommunication;
    bool m_videoEnabled = false;
    bool m_captureSwitch = true;
    bool m_previewing = false;
    bool m_recordingTest = false;
    bool m_inChannel = false;
    int m_volumeIndicationMs = 0;
    RtcVideoEncoderConfiguration m_encoder;
    std::chrono::steady_clock::time_point m_startedAt;
    std::atomic<bool> m_firstFrameSeen {false};

    // The event thread and the handler, apart from m_mutex: capture threads
    // raise events while m_mutex is held to stop them.
    std::mutex m_eventsMutex;
    RtcEngineEventHandler *m_handler = nullptr;
    std::unique_ptr<RtcTaskThread> m_events;

    // Held while an observer runs: a replaced observer gets no call after its
    // registration returned.
    std::mutex m_observerMutex;
    RtcVideoFrameObserver *m_videoObserver = nullptr;
    RtcAudioFrameObserver *m_audioObserver = nullptr;

    class Media;
    std::unique_ptr<Media> m_media;

    // Made by initialize and ended by release; the camera's and microphone's
    // threads use it only while they run, which is inside that span.
    std::unique_ptr<MediaRelayChannel> m_channel;
};
