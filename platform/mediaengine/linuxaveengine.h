#pragma once

#include "aveengine.h"
#include "camera.h"
#include "droppedpackets.h"
#include "engineaudio.h"
#include "enginedevices.h"
#include "enginetrace.h"
#include "mediatimings.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PlayStream;
class PublishStream;
class ServerStream;
class UdpLink;
class VideoSource;

struct LinuxAveEngineOptions
{
    // The machine's cameras (the kernel's video devices) and the test
    // pattern after them when not given.
    std::shared_ptr<std::vector<std::shared_ptr<capture::CameraProvider>>> cameras;
    // The machine's microphones and speakers when not given, and the meter
    // where the machine has no speaker.
    std::shared_ptr<std::vector<std::shared_ptr<capture::AudioProvider>>> audio;
    // Names the tone microphone ("tone" or its name) to list it after the
    // machine's microphones (when audio is not given).
    std::string microphone;
    MediaTimings timings;
};

// The local engine: pictures from the capture core (a camera, else the test
// pattern), sound from its microphone (a sound card's, the tone microphone)
// and from outside, and streams exchanged with a media server over UDP in
// packets of its own (mediapacket.h), pictures and sound uncompressed. It
// renders into no window: received pictures reach the observer only; their
// sound plays on the chosen speaker (the meter where the machine has none).
class LinuxAveEngine : public AveEngine
{
public:
    explicit LinuxAveEngine(LinuxAveEngineOptions options = {});
    ~LinuxAveEngine() override;

    int AveCreate(int a, int b, int c) override;
    int AveSetSDKSink(AveObserver *observer) override;
    int AveGetSDKVersion(char *buffer) override;
    int AveSetUserId(const char *userId) override;
    int AveSetTraceFilter(int filter) override;
    int AveSetTraceCallback(AveTraceCallback *callback) override;

    int AveNumberOfCaptureDevices() override;
    int AveGetCaptureDevice(int index, char *name, int nameBytes, char *uniqueId, int uniqueIdBytes) override;
    int AveGetNumOfRecordingDevices(int *count) override;
    int AveGetRecordingDeviceName(int index, char *name, char *guid) override;
    int AveGetNumOfPlayoutDevices(int *count) override;
    int AveGetPlayoutDeviceName(int index, char *name, char *guid) override;
    int AveSetRecordingDevice(int index, int mode) override;
    int AveSetPlayoutDevice(int index) override;
    int AveGetMicVolume(int *volume) override;
    int AveSetMicVolume(int volume) override;
    int AveGetSpeakerVolume(int *volume) override;
    int AveSetSpeakerVolume(int volume) override;
    int AveSetEcStatus(bool enable, int mode) override;
    int AveSetNsStatus(bool enable, int mode) override;
    int AveSetAgcStatus(bool enable, int mode) override;
    int AveSetAutoDtd(bool enable, int mode) override;
    int AveSetAudioDigitalAgc(float gain) override;

    int AveOpenVideoDevice(int *handle, int deviceIndex, int fps, int width, int height, int bitrate,
                           void *window) override;
    int AveCloseVideoDevice(int handle, int deviceIndex) override;
    int AveSetCameraPassWord(int handle, int first, int second) override;
    int AveOpenAudioRecordingDevice(int *handle, int deviceIndex) override;
    int AveCloseAudioRecordingDevice(int handle, int deviceIndex) override;
    int AveOpenPlayoutDevice(int *handle, int deviceIndex, const char *file) override;
    int AveClosePlayoutDevice(int handle, int deviceIndex) override;

    int AveStartPublishStream(int *handle, int mediaType, unsigned vid, unsigned aid, int a, int b, int audioCodec,
                              int maxBitrate, int width, int height, int notLive, const char *userData, const char *ip,
                              int port) override;
    int AveStopPublishStream(int handle, int mediaType, unsigned vid, unsigned aid) override;
    int AveRePublish(int mediaType, unsigned vid, unsigned aid, const char *userData, const char *ip,
                     int port) override;
    int AveSetVideoSendCodec(int handle, int a, int width, int height, int startBitrate, int maxBitrate, int minBitrate,
                             int targetBitrate, int fps, const char *codecName, int encodeLevel, int deinterlaced,
                             int h264CodecType, int live) override;
    int AveReConfigVideoSendCodecWithNoRestartCapture(int handle, int width, int height, int startBitrate,
                                                      int maxBitrate, int targetBitrate, int fps) override;
    int AveSetAudioSendCodec(int handle, int audioCodec) override;
    int AveStartAudioSend(int handle) override;
    int AveStopAudioSend(int handle) override;
    int AveAudioSendPause(int handle, int send) override;
    int AveStartVideoCapture(int handle, int cameraIndex, void *window) override;
    int AveStopVideoCapture(int handle, int cameraIndex) override;
    int AveStartVideoFakeCapture(int handle, int a, void *window) override;
    int AveStopVideoFakeCapture(int handle) override;
    int AveCaptureSoundCard(int handle, int on) override;
    int AveSetSoundCardDevice(int deviceIndex) override;
    int AveEnableMixMicMute(int handle, int mute) override;
    int AveExternalPcmCapture(int handle, int on) override;
    int AveEnableRemotePCMToMix(int handle, int on) override;
    int AveSetLowBandWidthMode(int handle, int on) override;

    int AveStartPlayStream(int *handle, int mediaType, unsigned localeVid, unsigned localeAid, unsigned vid,
                           unsigned aid, int a, int b, int maxBitrate, int width, int height, int audioCodec,
                           const char *userData, const char *ip, int port) override;
    int AveStopPlayStream(int handle, int mediaType, unsigned localeVid, unsigned localeAid) override;
    int AveRePlay(int mediaType, unsigned localeVid, unsigned localeAid, const char *userData, const char *ip,
                  int port) override;
    int AveSetVideoReceiveCodec(int handle, int a, int width, int height, int startBitrate, int maxBitrate,
                                int minBitrate, int targetBitrate, int fps, const char *codecName) override;
    int AveStartRendererVideo(int handle, void *window) override;
    int AveStopRendererVideo(int handle, int a) override;
    int AveStartAudioReceive(int handle) override;
    int AveStopAudioReceive(int handle) override;
    int AveStartAudioPlayout(int handle) override;
    int AveStopAudioPlayout(int handle) override;

    int AveInPutPCMToMix(const unsigned char *pcm, int length, int a, int b, int c) override;
    int AveExternalMeidaAudioInput(bool on) override;
    int AveSetMixVolumeScaling(float scale) override;

private:
    struct AudioSwitch
    {
        bool enabled = false;
        int mode = 0;
    };

    int newHandle() { return m_nextHandle++; }
    int setAudioSwitch(AudioSwitch &audioSwitch, const char *name, bool enable, int mode);
    std::shared_ptr<PublishStream> publishStream(int handle) const;
    std::shared_ptr<PlayStream> playStream(int handle) const;
    // The stream's handle when created, else an AveError.
    int checkPublish(int handle, std::shared_ptr<PublishStream> &stream) const;
    int checkPlay(int handle, std::shared_ptr<PlayStream> &stream) const;
    // What action answers for the stream of handle, or why there is none.
    template<class Action> int withPublish(int handle, Action action) const
    {
        std::shared_ptr<PublishStream> stream;
        const int result = checkPublish(handle, stream);
        return result != AveOk ? result : action(*stream);
    }
    template<class Action> int withPlay(int handle, Action action) const
    {
        std::shared_ptr<PlayStream> stream;
        const int result = checkPlay(handle, stream);
        return result != AveOk ? result : action(*stream);
    }
    int readVolume(int kept, int *volume) const;
    int setVolume(void (EngineAudio::*set)(int), int volume);
    int notePublishSwitch(int handle, const char *what, const char *state);
    int copyAudioDevice(EngineDevices::Kind kind, int index, char *name, char *guid);
    // Tells the sound what the publications need of it now.
    int updatePublicationSound();
    // The pace's turn: each publication sends its next piece of sound.
    void sendSound(const int16_t *microphone, const int16_t *outside);

    // Reaches the media server at ip:port with hello; link is set on success.
    int joinServer(MediaPacket &hello, const char *userData, const char *ip, int port,
                   std::shared_ptr<UdpLink> &link) const;
    // Another media server takes the stream; the old one hears it leave.
    int moveStream(ServerStream &stream, MediaRole role, const char *userData, const char *ip, int port);
    // Once it returns, the network thread raises nothing more for it.
    void retire(const std::shared_ptr<ServerStream> &stream);

    // linuxaveengine_network.cpp
    void startNetwork();
    void stopNetwork();
    void wakeNetwork();
    void waitNetworkPass();
    void networkLoop();
    void readLink(ServerStream &stream, UdpLink &link, int64_t nowMs);
    void beat(int64_t nowMs);

    const MediaTimings m_timings;
    EngineTrace m_trace;
    DroppedPackets m_dropped {m_trace};
    EngineDevices m_devices;
    std::atomic<AveObserver *> m_observer {nullptr};
    std::unique_ptr<EngineAudio> m_audio;
    std::atomic<bool> m_created {false};
    std::atomic<int> m_nextHandle {1};

    mutable std::mutex m_mutex; // guards what follows
    std::map<int, std::shared_ptr<PublishStream>> m_publish;
    std::map<int, std::shared_ptr<PlayStream>> m_play;
    std::map<int, std::shared_ptr<VideoSource>> m_previews;
    std::string m_userId;
    int m_soundCardDevice = -1;
    AudioSwitch m_echoCancel;
    AudioSwitch m_noiseSuppress;
    AudioSwitch m_gainControl;
    AudioSwitch m_doubleTalk;

    std::mutex m_networkPass; // held while the network thread handles what it read and its beat
    std::thread m_network;
    std::atomic<std::thread::id> m_networkThread {};
    std::mutex m_createMutex;
    int m_wakeFd = -1;
    std::atomic<bool> m_stopping {false};
    int64_t m_nextKeepAliveMs = 0;
    int64_t m_nextStatusMs = 0;
    int64_t m_lastStatusMs = 0;
};

std::unique_ptr<AveEngine> createLinuxAveEngine(LinuxAveEngineOptions options = {});
