#pragma once

#include "vqmediasdk/stream.h"
#include "vqmediasdk/vqdeviceinfo.h"
#include "vqmediasdk/vqmediaprofile.h"
#include "vqmediasdk/zorvi_export.h"

#include <list>
#include <string>
#include <vector>

namespace zorvi {

class VqMediaListener;
class VqMediaSdkPrivate;

// The media SDK's entry: publish the own camera and microphone, play the
// room's streams, preview cameras and test devices. Calls return at once (the
// work runs on the SDK's worker, in call order); outcomes reach the
// registered VqMediaListener objects. Ids the SDK does not know are ignored.
// Once the SDK has shut down, calls that hand it work throw
// std::runtime_error("task pool have closed commit.").
class ZORVI_EXPORT VqMediaSdk
{
public:
    static VqMediaSdk &getInstance();
    static void setUseSdkHttps(bool useHttps);

    void setServerAddr(const std::string &address);
    void setFullServerAddr(const std::string &url);
    void setMediaAddrList(const std::list<std::string> &publish, const std::list<std::string> &play);
    // Replaces the built-in recording-switch URL when not empty.
    void setCustomRecordeUrl(const std::string &url);
    void initSdk(const std::string &nameSpace);
    bool isInitFinished();
    std::string getVersion();
    // Null and a listener already added are ignored; never owned.
    void addMediaListener(VqMediaListener *listener);
    void removeMediaListener(VqMediaListener *listener);
    bool isNetworkConnected();

    static std::vector<VqDeviceInfo> getCameraList();
    static std::vector<VqDeviceInfo> getMicList();
    static std::vector<VqDeviceInfo> getSoundList();
    VqDeviceInfo getUserMic(const std::string &ignored);
    void changeCamera(const std::string &mediaId, const VqDeviceInfo &device);
    void changeMic(const VqDeviceInfo &device);
    void changeSound(const VqDeviceInfo &device);
    // The device tests run on the caller's thread; true when the engine opened
    // the device.
    bool startMicTest(const VqDeviceInfo &device);
    void stopMicTest();
    bool isStartedMicTest();
    bool startSoundTest(const VqDeviceInfo &device, const std::string &audioFile);
    void stopSoundTest();
    bool isStartedSoundTest();

    // The preview's id ("camera_<n>"); its result comes as onStreamResult.
    std::string startLocaleCamera(const VqMediaProfile &profile);
    void stopLocaleCamera(const std::string &previewId);

    bool isCanPublish();
    // Waits for a media id while none is held, up to the configured limit;
    // empty when none came.
    std::string getMediaId();
    // Returns the publication's media id (empty when no media id came in
    // time); its result comes as onStreamResult once the room has it.
    std::string startPublish(const VqMediaProfile &profile);
    void stopPublish(const std::string &mediaId);
    bool isPublishing(const std::string &id);
    bool isVideoSend(const std::string &mediaId);
    void reconfigPublishVideo(const std::string &mediaId, const VqMediaProfile &profile);
    // An external picture for the publication (YUV 4:2:0).
    void setYuvData(const std::string &mediaId, unsigned char *data, int width, int height);
    Stream getStreamInfo(const std::string &streamId);
    std::string getPublishRtmp(const std::string &mediaId);
    void getPublishRtmpAddr(std::string &server, std::string &stream, const std::string &mediaId);

    void startPlay(const std::string &streamId, const VqMediaProfile &profile);
    void stopPlay(const std::string &streamId);
    void stopAllPlay();
    bool isStopAll();
    bool isStopAllFinished();
    bool isPlaying(const std::string &streamId);
    bool isPlayingByUserId(const std::string &userId);
    void enablePlaySound(const std::string &streamId, bool enable);

    void setSendAudio(const std::string &mediaId, bool send);
    void setSendVideo(const std::string &mediaId, bool send);
    // system: the operating system's microphone too.
    void setMicMute(const std::string &mediaId, bool mute, bool system);
    void setPcmCapture(const std::string &mediaId, bool external);
    void setPublishCaputrueSound(const std::string &mediaId, bool capture);
    void setPcmVolume(int volume);
    // What putPcmToMix answers when the sound that waits to be sent is as
    // much as the engine keeps (two seconds of it): feed that sound again later.
    static constexpr int kPcmMixFull = -9;
    // Sound from outside, mixed into what the publications send; runs on the
    // caller's thread and hands the sound on in pieces of at most 8192 bytes,
    // in order. 0 once all was taken; else the engine's answer (negative) for
    // the first piece it refused, which was not taken, nor were the pieces
    // after it: kPcmMixFull, or another answer when it takes no such sound
    // (the outside input is off, no publication sends sound yet, another
    // format, or no sound at all). A host that feeds pieces of at most 8192
    // bytes knows exactly what was taken. What was taken goes out whole and
    // in order, on the host's clock; what waits when the sending stops is
    // dropped. The last argument is not used.
    int putPcmToMix(unsigned char *pcm, int length, int a, int b, int unused);

    void startRtmp(const std::string &streamId, const std::string &extraJson);
    void updateRtmp(const std::string &streamId, const std::string &extraJson);
    void stopRtmp(const std::string &streamId);
    void startRecorde(const std::string &mediaId);
    void stopRecorde(const std::string &mediaId);

    void startSpead();
    void stopSpead();
    bool isSpeedFinished();

private:
    VqMediaSdk();
    ~VqMediaSdk();
    VqMediaSdk(const VqMediaSdk &) = delete;
    VqMediaSdk &operator=(const VqMediaSdk &) = delete;

    VqMediaSdkPrivate *d;
};

} // namespace zorvi
