#pragma once

#include "aveobserver.h"
#include "vqavelistener.h"
#include "vqframesource.h"

#include <atomic>
#include <list>
#include <map>
#include <mutex>

namespace zorvi {

// The media engine's one event sink: it hands every engine event, in the
// order the listeners were added, to every registered listener while it
// holds its list lock, and answers the engine's requests for pictures of
// publications the host feeds. Once destroyed (or while being destroyed) it
// passes nothing on and touches nothing.
//
// A listener must not add or remove listeners from inside an event.
class VqMediaBridge : public AveObserver
{
public:
    // The process's bridge, made on first use.
    static VqMediaBridge &instance();

    // Tests make bridges of their own; the SDK uses instance().
    VqMediaBridge() = default;
    ~VqMediaBridge() override;
    VqMediaBridge(const VqMediaBridge &) = delete;
    VqMediaBridge &operator=(const VqMediaBridge &) = delete;

    bool isStopped() const { return m_stopped; }

    // Null and a listener already added are ignored.
    void addListener(VqAveListener *listener);
    void removeListener(VqAveListener *listener);

    // The publication of this engine handle takes its pictures from source.
    void setFrameSource(int handle, VqFrameSource *source);
    void removeFrameSource(int handle);

    void OnAvePlayDisconnect(int type, unsigned vid, unsigned aid) override;
    void OnAvePublishDisconnect(int type, unsigned vid, unsigned aid) override;
    void OnAveLocalVideoFrame(unsigned char *data, int length, int handle, int width, int height) override;
    void OnAveSentVideoFrame(unsigned char *data, int length, int handle, int width, int height) override;
    void OnAveRemoteVideoFrame(unsigned char *data, int length, int handle, int width, int height) override;
    void OnAveExternalVideoFrameRequest(unsigned char *buffer, int *length, int handle, int *width,
                                        int *height) override;
    void OnAveLocalPcm(unsigned char *data, int length, int sampleRate, int channels) override;
    void OnAveRemotePcm(unsigned char *data, int length, int sampleRate, int channels) override;
    void OnAveBandwidth(int upload, int download) override;
    void OnAveRoundTrip(int handle, int milliseconds) override;
    void OnAveAlarm(int level, int type, const char *text, int length) override;
    void OnAveFramesDropped(int handle, int count) override;
    void OnAveLinkState(int handle, int connected) override;
    void OnAveStreamStatus(int streamNumber, int packets, int lossPercent, int kbps, int connected) override;
    void OnAveMicLevel(int level) override;
    void OnAveRemoteVolume(int handle, int level) override;
    void OnAveVideoSize(int streamNumber, int width, int height, int fps) override;
    void OnAveFirstRemoteFrame(int handle, int width, int height) override;
    void OnAveEchoStats(int handle, int erl, int erle, int rerl, int anlp) override;
    void OnAveAudioDeviceError(int code) override;

    // Alarm texts longer than this are dropped.
    static constexpr int kMaxAlarmBytes = 4096;

private:
    template<class Event> void forward(Event event);

    std::atomic<bool> m_stopped {false};
    std::mutex m_listMutex; // guards m_listeners
    std::list<VqAveListener *> m_listeners;
    std::mutex m_frameMutex; // guards m_frameSources
    std::map<int, VqFrameSource *> m_frameSources;
};

} // namespace zorvi
