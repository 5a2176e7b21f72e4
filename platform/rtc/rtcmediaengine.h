#pragma once

#include "rtctypes.h"

// One picture in planar YUV 4:2:0, valid for the call only.
struct RtcVideoFrame
{
    int width = 0;
    int height = 0;
    int yStride = 0;
    int uStride = 0;
    int vStride = 0;
    uint8_t *yBuffer = nullptr;
    uint8_t *uBuffer = nullptr;
    uint8_t *vBuffer = nullptr;
    int rotation = 0;
    int64_t renderTimeMs = 0;
};

// One block of interleaved signed 16-bit samples, valid for the call only.
struct RtcAudioFrame
{
    int samples = 0; // per channel
    int bytesPerSample = 2;
    int channels = 1;
    int samplesPerSec = 16000;
    void *buffer = nullptr;
    int64_t renderTimeMs = 0;
};

// Called on the engine's capture and render threads; the result says whether
// the engine goes on with the frame.
class RtcVideoFrameObserver
{
public:
    virtual ~RtcVideoFrameObserver() = default;
    virtual bool onCaptureVideoFrame(RtcVideoFrame &frame) = 0;
    virtual bool onRenderVideoFrame(uint32_t uid, RtcVideoFrame &frame) = 0;
};

class RtcAudioFrameObserver
{
public:
    virtual ~RtcAudioFrameObserver() = default;
    virtual bool onRecordAudioFrame(RtcAudioFrame &frame) = 0;
    virtual bool onPlaybackAudioFrame(RtcAudioFrame &frame) = 0;
    virtual bool onMixedAudioFrame(RtcAudioFrame &frame) = 0;
    virtual bool onPlaybackAudioFrameBeforeMixing(uint32_t uid, RtcAudioFrame &frame) = 0;
};

// Interface 4. Once a registration call returns, the observer it replaced
// gets no more calls; null unregisters.
class RtcMediaEngine
{
public:
    virtual int registerAudioFrameObserver(RtcAudioFrameObserver *observer) = 0;
    virtual int registerVideoFrameObserver(RtcVideoFrameObserver *observer) = 0;
    // The caller is done with this handle; the engine owns the object.
    virtual void release() = 0;

protected:
    ~RtcMediaEngine() = default;
};
