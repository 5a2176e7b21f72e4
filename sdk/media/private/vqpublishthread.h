#pragma once

#include "vqframesource.h"
#include "vqmediastreamthread.h"
#include "vqstreamthreads.h"

#include "vqmediasdk/vqdeviceinfo.h"
#include "vqmediasdk/vqmediaprofile.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace zorvi {

// Carries one local publication from its first attempt to its release: tries
// up to three media servers until the engine takes the stream, sets up
// sending and capture, reports the outcome, and then moves the stream to
// another server when it is lost or asked to, runs the run-time changes
// posted to it one at a time, and releases every engine resource it took
// once stopped. Pictures from the host wait in one buffer of the largest
// size for the engine to ask for them.
//
// The outcome reaches the owner through the callback only (mediaSuccess or
// mediaFailed, none when stopped during the attempt).
class VqPublishThread : public VqMediaStreamThread<VqPublishStream>, public VqFrameSource
{
public:
    // user: whose stream it is (the signalling SDK's view when empty).
    VqPublishThread(VqMediaHelper &helper, VqMediaBridge &bridge, VqStreamUserSource user = {});
    // Stops and waits until the stream is released.
    ~VqPublishThread() override;

    void startWithProfile(const VqMediaProfile &profile) override;
    VqDeviceInfo cameraInfo() const override;
    bool isVideoSend() const override { return m_videoSending; }
    // The run loop then moves the stream to the best server of the list.
    void requestReconnect() override { m_parts.link.moveAsked(); }
    std::string streamInfo() const override;

    // A picture from the host (YUV 4:2:0, at most 1920 x 1080); any other is
    // dropped, so is every picture once stopped.
    void setYuvData(const unsigned char *data, int width, int height) override;
    const unsigned char *frameData() override;
    int frameWidth() override;
    int frameHeight() override;
    size_t copyFrame(unsigned char *buffer, size_t capacity, int &width, int &height) override;

    // Run-time changes: each runs later on the stream thread, in order, once
    // the first attempt has succeeded.
    void changeCamera(const VqDeviceInfo &device) override;
    void changeMic(const VqDeviceInfo &device) override;
    void changeSound(const VqDeviceInfo &device) override;
    void reconfig(const VqMediaProfile &profile) override;
    void resetMic() override;
    void stopMic() override;
    void setMicMute(bool mute) override;
    void setPcmCapture(bool on) override;
    void setPublishCaputrueSound(bool on) override;
    // true: the sound is sent.
    void setSendAudio(bool send) override;
    void setSendVideo(bool send) override;

    void run() override;
    void OnAvePublishDisconnetEvent(int type, unsigned vid, unsigned aid) override;
    void OnAveLocalVideoFrame(unsigned char *data, int length, int handle, int width, int height) override;
    void OnAveStreamStatus(int streamNumber, int packets, int lossPercent, int kbps, int connected) override;
    void OnAveVideoSize(int streamNumber, int width, int height, int fps) override;

private:
    struct FreeBuffer
    {
        void operator()(unsigned char *buffer) const { std::free(buffer); }
    };

    // The first attempt: 0, or the failure it ended with.
    int publish();
    void reportFailure(int code, const std::string &message);
    void reConnectServer();
    int release();
    bool hasVideo() const { return m_mediaType != 1; }
    bool hasAudio() const { return m_mediaType != 2; }
    bool externalFrames() const;
    VqDeviceInfo micInfo() const;

    void switchCamera(const VqDeviceInfo &device);
    void changePrivateMic(const VqDeviceInfo &device);
    void resetPrivateMic();
    void stopPrivateMic();
    void changePrivateSound(const VqDeviceInfo &device);
    void reconfigVideo(const VqMediaProfile &profile);
    void setPrivateMicMute(bool mute);
    void setPrivatePcmCapture(bool on);
    int setPrivatePublishCaputrueSound(bool on);
    void setPrivateSendAudio(bool send);
    void setPrivateSendVideo(bool send);
    // Both also switch off what release must switch off.
    int captureSoundCard(bool on);
    void externalPcm(bool on);

    mutable std::mutex m_frameLock; // guards the picture, its width and height
    std::unique_ptr<unsigned char, FreeBuffer> m_frame;
    int m_frameWidth = 0;
    int m_frameHeight = 0;

    // Copies taken at start for the engine's threads.
    std::string m_mediaId;
    unsigned m_vid = 0;
    unsigned m_aid = 0;
    int m_mediaType = 3;

    std::atomic<int> m_handle {-1};
    std::atomic<bool> m_videoSending {true};
    // The stream thread's own.
    int m_engineMediaType = 3;
    bool m_captureFailed = false;
    bool m_soundCardCapture = false;
    bool m_externalPcmCapture = false;
    bool m_micMuted = false;
    bool m_micStopped = false;
    bool m_released = false;
};

} // namespace zorvi
