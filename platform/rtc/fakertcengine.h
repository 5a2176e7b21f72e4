#pragma once

#include "rtcdevicelist.h"
#include "rtcengine.h"
#include "rtctaskthread.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One call the fake received: its name ("joinChannel", "audio.setRecordingDevice",
// "videoCollection.getDevice", ...) and its arguments as text.
struct FakeRtcCall
{
    std::string name;
    std::vector<std::string> args;
};

// A picture for the frame observers: the capture core's test pattern of the
// given number, in planes with the given strides (0: tight; padding bytes are
// 0xEE) and with the planes named missing left null.
struct FakeRtcFrame
{
    int width = 640;
    int height = 480;
    int yStride = 0;
    int uStride = 0;
    int vStride = 0;
    bool missingY = false;
    bool missingU = false;
    bool missingV = false;
    uint64_t number = 0;
};

enum class FakeRtcDeviceKind { Playback, Recording, Camera };

// An engine for tests: records every call and parameter text, answers what a
// test scripts (else what a sound engine would), keeps device lists that
// tests plug into and unplug from, and raises events and frames on a thread
// of its own. Any thread may drive it.
class FakeRtcEngine : public RtcEngine
{
public:
    FakeRtcEngine();
    ~FakeRtcEngine() override;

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

    // Every later call of that name answers code, whatever the fake would.
    void setResult(const std::string &call, int code);
    void clearResult(const std::string &call);
    // Every later call of that name that succeeds is answered with event,
    // raised as raise does (a relay's refusal of a join, say); null: none.
    void setAnswer(const std::string &call, std::function<void(RtcEngineEventHandler &)> event);
    std::vector<FakeRtcCall> calls() const;
    std::vector<std::string> callNames() const;
    int callCount(const std::string &call) const;
    // The calls of that name, each as "name arg1 arg2 ...".
    std::vector<std::string> callTexts(const std::string &call) const;
    // The texts given to setParameters, oldest first.
    std::vector<std::string> parameterTexts() const;
    void clearCalls();

    // An unavailable interface is refused by queryInterface with RtcErrNotSupported.
    void setInterfaceAvailable(RtcInterfaceId id, bool available);
    // An unavailable kind enumerates as null.
    void setCollectionAvailable(FakeRtcDeviceKind kind, bool available);
    // Plugging and unplugging raise the device-state event once initialized.
    // The first device plugged becomes the current one; unplugging the
    // current one makes the first left current.
    void plugDevice(FakeRtcDeviceKind kind, const std::string &id, const std::string &name);
    void unplugDevice(FakeRtcDeviceKind kind, const std::string &id);
    std::string currentDevice(FakeRtcDeviceKind kind) const;
    int deviceVolume(FakeRtcDeviceKind kind) const;
    bool isRecordingTestRunning() const;
    int recordingTestIntervalMs() const;
    bool isPlaybackTestRunning() const;
    std::string playbackTestFile() const;

    bool isInitialized() const;
    bool isVideoEnabled() const;
    bool isPreviewing() const;
    bool isInChannel() const;
    bool isLastmileTesting() const;
    int channelProfile() const;
    RtcVideoEncoderConfiguration encoderConfiguration() const;
    RtcEngineEventHandler *eventHandler() const;
    RtcVideoFrameObserver *videoFrameObserver() const;
    RtcAudioFrameObserver *audioFrameObserver() const;

    // Runs event on the fake's thread with the handler given to initialize;
    // dropped without one.
    void raise(std::function<void(RtcEngineEventHandler &)> event);
    // Hands a picture to the registered video observer on the fake's thread.
    void raiseCapturedFrame(const FakeRtcFrame &frame);
    void raiseRenderedFrame(uint32_t uid, const FakeRtcFrame &frame);
    // Returns once everything raised before has been delivered.
    void waitIdle();

private:
    class Audio;
    class Video;
    class Parameters;
    class Media;
    friend class Audio;
    friend class Video;
    friend class Parameters;
    friend class Media;

    struct DeviceKindState
    {
        std::vector<RtcDeviceEntry> devices;
        std::string current;
        bool available = true;
        int volume = 255;
    };

    // A field's value, read under m_mutex.
    template<class T> T read(const T &field) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return field;
    }
    // Records the call and answers its scripted result, else natural.
    int answer(const std::string &name, std::vector<std::string> args, int natural);
    // An engine call: answers check once initialized (else
    // RtcErrNotInitialized) unless scripted, and on success runs apply with
    // m_mutex held.
    int engineCall(const std::string &name, std::vector<std::string> args, int check,
                   const std::function<void()> &apply);
    void raiseFrame(bool captured, uint32_t uid, const FakeRtcFrame &frame);
    RtcDeviceCollection *enumerate(FakeRtcDeviceKind kind, const std::string &collection);
    int setCurrent(FakeRtcDeviceKind kind, const std::string &call, const char *deviceId);
    int getCurrent(FakeRtcDeviceKind kind, const std::string &call, char *deviceId);

    mutable std::mutex m_mutex;
    std::map<std::string, int> m_results;
    std::map<std::string, std::function<void(RtcEngineEventHandler &)>> m_answers;
    std::vector<FakeRtcCall> m_calls;
    std::vector<std::string> m_parameterTexts;
    std::map<RtcInterfaceId, bool> m_interfaceAvailable;
    std::map<FakeRtcDeviceKind, DeviceKindState> m_devices;
    bool m_initialized = false;
    bool m_videoEnabled = false;
    bool m_previewing = false;
    bool m_inChannel = false;
    bool m_lastmile = false;
    bool m_recordingTest = false;
    int m_recordingTestIntervalMs = 0;
    bool m_playbackTest = false;
    std::string m_playbackTestFile;
    int m_channelProfile = 0;
    RtcVideoEncoderConfiguration m_encoder;
    RtcEngineEventHandler *m_handler = nullptr;
    // Held while an observer runs, so a replaced one is never called after
    // its registration call returned.
    mutable std::mutex m_observerMutex;
    RtcVideoFrameObserver *m_videoObserver = nullptr;
    RtcAudioFrameObserver *m_audioObserver = nullptr;

    std::unique_ptr<Audio> m_audio;
    std::unique_ptr<Video> m_video;
    std::unique_ptr<Parameters> m_parameters;
    std::unique_ptr<Media> m_media;
    RtcTaskThread m_thread; // last: stops first
};
