#pragma once

#include <string>

namespace zorvi {

// The engine's events as each stream thread and the facade see them. Every
// listener gets every event and keeps those of its own engine handle or
// stream ids; every event does nothing unless overridden. The order of the
// operations is fixed.
class VqAveListener
{
public:
    virtual ~VqAveListener();
    virtual void OnAvePlayDisconnetEvent(int type, unsigned vid, unsigned aid);
    virtual void OnAvePublishDisconnetEvent(int type, unsigned vid, unsigned aid);
    virtual void OnAveLocalVideoFrame(unsigned char *data, int length, int handle, int width, int height);
    virtual void OnAveRemoteVideoFrame(unsigned char *data, int length, int handle, int width, int height);
    virtual void OnAveLocalPcm(unsigned char *data, int length, int sampleRate, int channels);
    virtual void OnAveRemotePcm(unsigned char *data, int length, int sampleRate, int channels);
    // Round-trip time to a stream's media server; nothing uses it.
    virtual void OnAveRoundTrip(int handle, int milliseconds);
    virtual void OnAveBandwidth(int upload, int download);
    virtual void OnAveAlarm(int level, int type, const std::string &text);
    // Kept for its place; the bridge never raises it.
    virtual void OnAveSpareEvent(int a, int b);
    // Whether a stream's media server answers; nothing uses it.
    virtual void OnAveLinkState(int handle, int connected);
    virtual void OnAveStreamStatus(int streamNumber, int packets, int lossPercent, int kbps, int connected);
    virtual void OnAveRemoteVolume(int handle, int level);
    virtual void OnAveVideoSize(int streamNumber, int width, int height, int fps);
    virtual void OnAveEchoStats(int handle, int erl, int erle, int rerl, int anlp);
    virtual void OnAveMicLevel(int level);
    virtual void AudioDeviceError(int code);
};

} // namespace zorvi
