#pragma once

#include "rtcdevicemanagers.h"
#include "rtceventhandler.h"
#include "rtcmediaengine.h"
#include "rtcparameters.h"
#include "rtctypes.h"

struct RtcEngineContext
{
    RtcEngineEventHandler *eventHandler = nullptr; // must outlive the engine's release
    const char *appId = nullptr; // the vendor application id
};

// The real-time audio and video engine: one per process, made by the
// platform's factory. Every call answers 0 or an RtcError code; calls other
// than initialize answer RtcErrNotInitialized until initialize succeeded and
// after release. Texts are UTF-8.
class RtcEngine
{
public:
    virtual ~RtcEngine() = default;

    virtual int initialize(const RtcEngineContext &context) = 0;
    // Stops every engine thread before it returns; no event or frame comes
    // after it.
    virtual void release() = 0;

    virtual int setChannelProfile(int profile) = 0;
    virtual int joinChannel(const char *token, const char *channelId, const char *info, uint32_t uid) = 0;
    virtual int leaveChannel() = 0;
    virtual int renewToken(const char *token) = 0;

    // Hands out one of the engine's interfaces (RtcAudioDeviceManager,
    // RtcVideoDeviceManager, RtcParameters or RtcMediaEngine, by id). The
    // engine owns them; they stay valid until release.
    virtual int queryInterface(RtcInterfaceId id, void **out) = 0;

    virtual int enableVideo() = 0;
    virtual int disableVideo() = 0;
    virtual int setVideoEncoderConfiguration(const RtcVideoEncoderConfiguration &configuration) = 0;
    virtual int setupLocalVideo(const RtcVideoCanvas &canvas) = 0;
    virtual int setupRemoteVideo(const RtcVideoCanvas &canvas) = 0;
    virtual int startPreview() = 0;
    virtual int stopPreview() = 0;

    virtual int enableLastmileTest() = 0;
    virtual int disableLastmileTest() = 0;
};

// queryInterface with the interface's type: out is set on success only.
template<class T> int rtcQueryInterface(RtcEngine &engine, RtcInterfaceId id, T **out)
{
    void *raw = nullptr;
    const int result = engine.queryInterface(id, &raw);
    if (result == RtcOk)
        *out = static_cast<T *>(raw);
    return result;
}
