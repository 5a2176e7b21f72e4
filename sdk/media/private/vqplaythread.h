#pragma once

#include "util/timer.h"
#include "vqmediastreamthread.h"
#include "vqstreamthreads.h"

#include "vqmediasdk/vqmediaprofile.h"

#include <atomic>
#include <mutex>
#include <string>

namespace zorvi {

// Receives one stream of another member: tries up to three play servers
// until the engine takes it, sets up decoding, rendering and sound, reports
// the outcome through the flags and the callback, and then plays the stream
// again from the list when it is lost or asked to, runs the sound changes
// posted to it, and watches whether frames still arrive.
class VqPlayThread : public VqMediaStreamThread<VqPlayStream>
{
public:
    // user: whose play it is (the signalling SDK's view when empty).
    VqPlayThread(VqMediaHelper &helper, VqMediaBridge &bridge, VqStreamUserSource user = {});
    // Stops, waits until the stream is released and stops the watches.
    ~VqPlayThread() override;

    void startWithProfile(const VqMediaProfile &profile) override;

    // The room announced the stream again: unless 4 frames or more arrive
    // within the play-exist time, the stream is played again.
    void getPlayExist() override;
    // Unless 4 frames or more arrive within the publish-exist time, the
    // owner hears mediaPlayQuit.
    void getPublishExist() override;
    void reconnetPlay() override;

    // Sound changes: each runs later on the stream thread, in order.
    void changeSound(int speakerIndex) override;
    void resetSound() override;
    void stopSound() override;
    void enablePlayAudio(bool on) override;

    void run() override;
    void OnAvePlayDisconnetEvent(int type, unsigned vid, unsigned aid) override;
    void OnAveRemoteVideoFrame(unsigned char *data, int length, int handle, int width, int height) override;
    void OnAveStreamStatus(int streamNumber, int packets, int lossPercent, int kbps, int connected) override;
    void OnAveRemoteVolume(int handle, int level) override;
    void OnAveVideoSize(int streamNumber, int width, int height, int fps) override;

private:
    int play();
    void reportFailure(int rc);
    void reConnectServer();
    // Ends a check of the publisher; true when one was under way.
    bool stopPublishWatch();
    int release();
    bool hasVideo() const { return m_mediaType != 1; }
    bool hasAudio() const { return m_mediaType != 2; }
    bool namesOwnStream(int streamNumber) const;
    void mediaErrorLogged(const char *function, const std::string &text);

    void changePrivateSound(int index);
    void resetPrivateSound();
    void stopPrivateSound();
    int setPrivateEnablePlayAudio(bool on);
    // Stops receive and playout unless stopped before; false once released.
    bool soundOperable() const;
    void restartSound(unsigned index, bool force, const std::string &deviceId);

    // Copies taken at start for the engine's threads.
    std::string m_mediaId;
    unsigned m_vid = 0;
    unsigned m_aid = 0;
    unsigned m_localeVid = 0;
    unsigned m_localeAid = 0;
    int m_mediaType = 3;

    std::atomic<int> m_handle {-1};
    std::atomic<int> m_publishExistCount {0};
    std::atomic<bool> m_publishExistCounting {true};
    std::atomic<int> m_playExistCount {0};
    std::atomic<bool> m_playExistCounting {true};
    // The stream thread's own.
    bool m_audioPresent = false;
    bool m_soundStopped = false;
    bool m_released = false;

    // Last, so they stop before anything their tasks use goes.
    Timer m_playExistTimer;
    Timer m_publishExistTimer;
};

} // namespace zorvi
