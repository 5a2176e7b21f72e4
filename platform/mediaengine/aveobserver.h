#pragma once

#include <cstddef>

// Largest picture the engine takes from outside: 1920 x 1080 in YUV 4:2:0.
constexpr int kAveMaxExternalFrameWidth = 1920;
constexpr int kAveMaxExternalFrameHeight = 1080;
constexpr size_t kAveMaxExternalFrameBytes = size_t(kAveMaxExternalFrameWidth) * kAveMaxExternalFrameHeight * 3 / 2;

// The engine's events, installed with AveEngine::AveSetSDKSink. They arrive on
// the engine's own threads (capture, network and timer threads, several at
// once), at any time after the sink is set, also while a call of the engine is
// still running. The operations keep this order, the destructor last: an
// engine built against the interface calls them by their place.
//
// Slots 3, 9, 11, 12 and 17 carry figures the SDK does not use; the local
// engine does not raise them, nor the echo canceller's slot 18.
//
// Streams are named by their engine handle, or by their stream number (the
// vid of a stream with video, else its aid). Pictures are planar YUV 4:2:0
// without padding, length = width x height x 3 / 2; the data belongs to the
// engine and is valid only during the call.
class AveObserver
{
public:
    // 0: a played stream lost its media server; vid and aid are the local ids
    // the play was started with. type 1: the server fell silent, 2: refused.
    virtual void OnAvePlayDisconnect(int type, unsigned vid, unsigned aid) = 0;
    // 1: a published stream lost its media server (type as above).
    virtual void OnAvePublishDisconnect(int type, unsigned vid, unsigned aid) = 0;
    // 2: a captured picture of a publication or a device preview.
    virtual void OnAveLocalVideoFrame(unsigned char *data, int length, int handle, int width, int height) = 0;
    // 3: a picture as it left for the media server, after scaling.
    virtual void OnAveSentVideoFrame(unsigned char *data, int length, int handle, int width, int height) = 0;
    // 4: a received picture of a played stream.
    virtual void OnAveRemoteVideoFrame(unsigned char *data, int length, int handle, int width, int height) = 0;
    // 5: the engine asks for the next picture of a publication fed from
    // outside. buffer holds kAveMaxExternalFrameBytes bytes at least; the
    // answer sets length, width and height (all 0: no picture now) and copies
    // at most that many bytes.
    virtual void OnAveExternalVideoFrameRequest(unsigned char *buffer, int *length, int handle, int *width, int *height)
        = 0;
    // 6, 7: captured and played sound, 16-bit samples in the machine's byte
    // order; length in bytes.
    virtual void OnAveLocalPcm(unsigned char *data, int length, int sampleRate, int channels) = 0;
    virtual void OnAveRemotePcm(unsigned char *data, int length, int sampleRate, int channels) = 0;
    // 8: kbit/s sent and received by all streams over the last second.
    virtual void OnAveBandwidth(int upload, int download) = 0;
    // 9: round-trip time to a stream's media server.
    virtual void OnAveRoundTrip(int handle, int milliseconds) = 0;
    // 10: a notice of the engine; text is length bytes, not zero-terminated.
    virtual void OnAveAlarm(int level, int type, const char *text, int length) = 0;
    // 11: received pictures a played stream had to drop, incomplete.
    virtual void OnAveFramesDropped(int handle, int count) = 0;
    // 12: whether a stream's media server answers (1) or not (0), on change.
    virtual void OnAveLinkState(int handle, int connected) = 0;
    // 13: once a second per stream: packets, lost packets in percent, kbit/s,
    // and 1 while the media server answers.
    virtual void OnAveStreamStatus(int streamNumber, int packets, int lossPercent, int kbps, int connected) = 0;
    // 14: the microphone's level, 0 to 255, while it captures.
    virtual void OnAveMicLevel(int level) = 0;
    // 15: the sound level of a played stream as it is played (0 while its
    // playout is off), 0 to 255, while its sound is received.
    virtual void OnAveRemoteVolume(int handle, int level) = 0;
    // 16: a stream's picture size changed.
    virtual void OnAveVideoSize(int streamNumber, int width, int height, int fps) = 0;
    // 17: the first picture of a played stream arrived.
    virtual void OnAveFirstRemoteFrame(int handle, int width, int height) = 0;
    // 18: figures of the echo canceller.
    virtual void OnAveEchoStats(int handle, int erl, int erle, int rerl, int anlp) = 0;
    // 19: a sound device keeps failing (10019 speaker, 10020 microphone).
    virtual void OnAveAudioDeviceError(int code) = 0;
    // 20
    virtual ~AveObserver() = default;
};
