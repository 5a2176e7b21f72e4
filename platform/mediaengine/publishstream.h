#pragma once

#include "serverstream.h"
#include "videosource.h"

#include <atomic>
#include <mutex>

// One publication of the local engine: pictures from a camera, the test
// pattern or the host, cut into pieces for the media server, and sound, the
// microphone's and the outside sound mixed, a piece every 20 ms. Captured
// pictures are raised as local frames, sent or not.
class PublishStream : public ServerStream
{
public:
    // format: the size the start call gave and 15 pictures a second, until a
    // send codec says otherwise.
    PublishStream(int handle, const MediaPacket &hello, std::shared_ptr<UdpLink> link,
                  const capture::VideoFormat &format, const std::atomic<AveObserver *> &observer,
                  const EngineTrace &trace);
    ~PublishStream() override;

    // The stream of these ids: vid must match for one with pictures, aid for
    // one with sound.
    bool matches(int mediaType, unsigned vid, unsigned aid) const;

    // A running capture starts again at the new size.
    int setVideoFormat(const capture::VideoFormat &format);
    int startCamera(std::unique_ptr<capture::Camera> camera);
    int startExternal(VideoSource::Request request);
    // Stops the source when it is of that kind.
    int stopVideo(bool external);
    void setVideoSending(bool sending) { m_videoSending = sending; }

    int setAudioCodec(int codec);
    int startAudio();
    // Nothing of the sound goes out once it returns.
    int stopAudio();
    // Paused sound is held back, not sent as silence.
    void setAudioSending(bool sending) { m_audioSending = sending; }
    // Muted, the microphone's part of the sound is silence.
    void setMicrophoneMuted(bool muted) { m_microphoneMuted = muted; }
    // Only the outside sound is sent, without the microphone's.
    void setOutsideOnly(bool on) { m_outsideOnly = on; }
    bool isAudioRunning() const { return m_audioRunning; }
    bool takesMicrophone() const { return m_audioRunning && !m_outsideOnly; }

    // The sound's pace: the next 20 ms of the microphone and of the outside
    // sound, sent mixed when the sound runs.
    void sendSound(const int16_t *microphone, const int16_t *outside);

    // Stops the pictures and the sound; nothing is raised or sent once it
    // returns.
    void stopAll();

private:
    void onLost(int type) override;
    // Pictures of the host are not raised back to it as captured ones.
    void onFrame(unsigned char *data, int length, int width, int height, bool captured);
    void sendFrame(const unsigned char *data, int length, int width, int height);

    std::mutex m_sourceMutex; // guards the source's starts and stops and the format
    VideoSource m_video;
    capture::VideoFormat m_format;
    int m_audioCodec = -1;
    std::atomic<int> m_fps;
    std::atomic<bool> m_videoSending {true};
    std::mutex m_soundMutex; // held while a piece of sound goes out
    std::atomic<bool> m_audioRunning {false};
    std::atomic<bool> m_audioSending {true};
    std::atomic<bool> m_microphoneMuted {false};
    std::atomic<bool> m_outsideOnly {false};
    std::atomic<uint32_t> m_videoSequence {0};
    std::atomic<uint32_t> m_audioSequence {0};
    // Drawn once: the sound's sequence begins at 0 with each publication.
    const uint32_t m_audioSequenceStart;
    uint32_t m_frameNumber = 0; // the source's thread only
    int m_shownWidth = 0;
    int m_shownHeight = 0;
};
