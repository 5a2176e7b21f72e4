#pragma once

#include "aveengine.h"
#include "capturetypes.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// One call the fake received: its name and its arguments as text (null texts
// as "null").
struct FakeAveCall
{
    std::string name;
    std::vector<std::string> args;
};

// A media engine for tests. It records every call, answers what a test
// scripts per call (a queue of results, then 0), can take its time over a
// call and run a test's hook in the middle of one (to raise events while a
// start call is still running), hands out handles from 1 on, and keeps
// device lists and a version that tests set. Any thread may drive it.
class FakeAveEngine : public AveEngine
{
public:
    // The next calls of that name answer these results in turn, then 0. A
    // start or open call that answers non-zero writes no handle.
    void setResults(const std::string &call, std::vector<int> results);
    // Every later call of that name waits this long before it answers.
    void setDelay(const std::string &call, std::chrono::milliseconds delay);
    // Runs inside every later call of that name, on the caller's thread,
    // after the delay and before it answers; the sink is handed in.
    void setDuringCall(const std::string &call, std::function<void(AveObserver *)> hook);

    std::vector<FakeAveCall> calls() const;
    std::vector<std::string> callNames() const;
    int callCount(const std::string &call) const;
    void clearCalls();

    void setCameras(std::vector<capture::DeviceInfo> cameras);
    void setMicrophones(std::vector<capture::DeviceInfo> microphones);
    void setSpeakers(std::vector<capture::DeviceInfo> speakers);
    void setVersion(const std::string &version);
    void setCameraUnlockTable(std::vector<AveCameraUnlock> table);

    AveObserver *observer() const;
    AveTraceCallback *traceCallback() const;
    // Raises one sink slot (0 to 19) with the values raiseAveSlot gives, on
    // the calling thread; false when no sink is set.
    bool raise(int slot);
    // Writes one trace line to the installed callback.
    void trace(int level, const std::string &text);

    int AveCreate(int a, int b, int c) override;
    int AveSetSDKSink(AveObserver *observer) override;
    int AveGetSDKVersion(char *buffer) override;
    int AveSetUserId(const char *userId) override;
    std::vector<AveCameraUnlock> cameraUnlockTable() const override;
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
    struct Script
    {
        std::vector<int> results;
        std::chrono::milliseconds delay {0};
        std::function<void(AveObserver *)> during;
    };

    template<class... Args> int call(const char *name, const Args &...args);
    int answer(const std::string &name, std::vector<std::string> args);
    int withHandle(int result, int *handle);
    int listed(const std::vector<capture::DeviceInfo> FakeAveEngine::*list, int index, char *name, int nameBytes,
               char *id, int idBytes);

    mutable std::mutex m_mutex;
    std::map<std::string, Script> m_scripts;
    std::vector<FakeAveCall> m_calls;
    std::vector<capture::DeviceInfo> m_cameras;
    std::vector<capture::DeviceInfo> m_microphones;
    std::vector<capture::DeviceInfo> m_speakers;
    std::string m_version = "fake-1.0";
    std::vector<AveCameraUnlock> m_cameraUnlocks;
    AveObserver *m_observer = nullptr;
    AveTraceCallback *m_trace = nullptr;
    int m_nextHandle = 1;
    int m_micVolume = 0;
    int m_speakerVolume = 0;
};

// Raises one sink slot with values a test can recognise: numbers 1, 2, 3...
// in argument order, a 16-byte buffer (filled 0xAB) for data, and for the
// alarm slot the text "alarm"; the frame request (slot 5) gets a buffer of
// kAveMaxExternalFrameBytes. The destructor (slot 20) is not raised.
void raiseAveSlot(AveObserver &observer, int slot);
