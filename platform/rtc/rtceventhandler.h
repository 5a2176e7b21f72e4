#pragma once

#include "rtctypes.h"

// What the engine reports, on threads of its own, at any time between
// initialize and release. Every event does nothing unless overridden. Texts
// are UTF-8 and valid for the call only.
class RtcEngineEventHandler
{
public:
    virtual ~RtcEngineEventHandler() = default;

    virtual void onJoinChannelSuccess(const char * /*channel*/, uint32_t /*uid*/, int /*elapsedMs*/) { }
    virtual void onRejoinChannelSuccess(const char * /*channel*/, uint32_t /*uid*/, int /*elapsedMs*/) { }
    virtual void onLeaveChannel(const RtcStats & /*stats*/) { }
    virtual void onUserJoined(uint32_t /*uid*/, int /*elapsedMs*/) { }
    virtual void onUserOffline(uint32_t /*uid*/, int /*reason*/) { }

    // Qualities: 0 unknown, 1 excellent ... 6 down.
    virtual void onLastmileQuality(int /*quality*/) { }
    virtual void onNetworkQuality(uint32_t /*uid*/, int /*txQuality*/, int /*rxQuality*/) { }
    virtual void onRtcStats(const RtcStats & /*stats*/) { }
    // totalVolume and each speaker's volume from 0 to 255.
    virtual void onAudioVolumeIndication(const RtcAudioVolumeInfo * /*speakers*/, unsigned /*speakerCount*/,
                                         int /*totalVolume*/)
    { }

    // The token has expired / expires in 30 s.
    virtual void onRequestToken() { }
    virtual void onTokenPrivilegeWillExpire(const char * /*token*/) { }

    virtual void onError(int /*code*/, const char * /*message*/) { }
    virtual void onConnectionInterrupted() { }
    virtual void onConnectionLost() { }
    virtual void onConnectionBanned() { }
    virtual void onConnectionStateChanged(int /*state*/, int /*reason*/) { }

    virtual void onFirstLocalVideoFrame(int /*width*/, int /*height*/, int /*elapsedMs*/) { }
    virtual void onFirstRemoteVideoDecoded(uint32_t /*uid*/, int /*width*/, int /*height*/, int /*elapsedMs*/) { }
    virtual void onFirstRemoteVideoFrame(uint32_t /*uid*/, int /*width*/, int /*height*/, int /*elapsedMs*/) { }
    virtual void onFirstLocalAudioFrame(int /*elapsedMs*/) { }
    virtual void onFirstRemoteAudioFrame(uint32_t /*uid*/, int /*elapsedMs*/) { }
    virtual void onVideoSizeChanged(uint32_t /*uid*/, int /*width*/, int /*height*/, int /*rotation*/) { }
    virtual void onVideoStopped() { }
    virtual void onCameraReady() { }
    virtual void onCameraFocusAreaChanged(int /*x*/, int /*y*/, int /*width*/, int /*height*/) { }
    virtual void onCameraExposureAreaChanged(int /*x*/, int /*y*/, int /*width*/, int /*height*/) { }
    virtual void onLocalPublishFallbackToAudioOnly(bool /*isFallbackOrRecover*/) { }
    virtual void onRemoteSubscribeFallbackToAudioOnly(uint32_t /*uid*/, bool /*isFallbackOrRecover*/) { }

    // deviceType: RtcMediaDeviceType; deviceState: RtcMediaDeviceState.
    virtual void onAudioDeviceStateChanged(const char * /*deviceId*/, int /*deviceType*/, int /*deviceState*/) { }
    virtual void onVideoDeviceStateChanged(const char * /*deviceId*/, int /*deviceType*/, int /*deviceState*/) { }
};
