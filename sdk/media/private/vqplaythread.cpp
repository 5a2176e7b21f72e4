/*
 * Plays one remote stream on its own thread: run connects through play, then loops over
 * reconnection passes and posted sound tasks until a stop, and ends with release. Engine events
 * and the two watch timers do not move the stream themselves; they mark the link, and the loop
 * does the move in its next round. The frame callback feeds the counters by which the timers judge
 * whether video still flows. The engine calls for sound are made from posted tasks, which keeps
 * them in step with reconnection and release.
 */
#include "vqplaythread.h"

#include "aveengine.h"
#include "vqmediabridge.h"
#include "vqmediacallback.h"
#include "vqmediahelper.h"

#include <algorithm>
#include <optional>

namespace zorvi {

namespace {

const char *const vqplaythreadLog = "private/vqplaythread";
const char *const videoCodecName = "H264";
// More frames than this within a watch: the stream flows.
constexpr int kFramesOfAStoppedStream = 3;

} // namespace

// Joins string literals at compile time, so name must be a literal.
#define FN(name) "zorvi::VqPlayThread::" name

VqPlayThread::VqPlayThread(VqMediaHelper &helper, VqMediaBridge &bridge, VqStreamUserSource user)
    : VqMediaStreamThread(helper, bridge, std::move(user), vqplaythreadLog)
{ }

VqPlayThread::~VqPlayThread()
{
    // run uses this object's members, so the thread must have ended before they are destroyed.
    stopAndWait();
    // The play-exist task may stop the other timer: it goes first.
    m_playExistTimer.expire();
    m_publishExistTimer.expire();
}

// Copies the ids and the media type out of the profile before the thread starts, so that run and
// the engine events can read them without taking the profile lock.
void VqPlayThread::startWithProfile(const VqMediaProfile &profile)
{
    m_parts.setProfile(profile);
    m_mediaId = profile.getRemoteMediaId();
    m_vid = profile.vid();
    m_aid = profile.aid();
    m_localeVid = profile.localeVid();
    m_localeAid = profile.localeAid();
    m_mediaType = profile.mediaType();
    start();
}

// The logged line number is the one below for every caller, so function is what tells the callers
// apart in the log.
void VqPlayThread::mediaErrorLogged(const char *function, const std::string &text)
{
    log(__LINE__, function, text);
    if (VqMediaCallback *cb = callback())
        cb->mediaError(m_mediaId, text);
}

// ---- the thread ----

void VqPlayThread::run()
{
    log(__LINE__, FN("run"), "play run");
    if (!waitForUserId()) {
        setResult(false);
        return;
    }
    const int rc = play();
    if (rc != 0) {
        release();
        // The owner may delete the thread once the flags say it failed: they
        // are set before the report, and it deletes only after the end.
        setResult(false);
        // A stop during the pause between servers makes play return 1, and that is no failure to
        // report. The other codes are reported even while stopping.
        if (!stopRequested() || rc != 1)
            reportFailure(rc);
        return;
    }
    log(__LINE__, FN("run"), "play success");
    setResult(true);
    m_parts.bridge.addListener(this);
    m_parts.link.succeeded(callback(), m_mediaId);
    // Sound tasks and reconnection share this loop, so a task posted during a pass waits until the
    // pass has returned.
    while (!stopRequested()) {
        reConnectServer();
        runOneTask();
        if (stopRequested())
            break;
        pause(10);
    }
    m_publishExistTimer.expire();
    m_playExistTimer.expire();
    // The listener is taken off before release stops the stream, and after the timers, whose tasks
    // use the link and the callback.
    m_parts.bridge.removeListener(this);
    release();
}

// Maps play's result to the host's codes: 1 means no server took the stream (2003), 2 and 3 mean
// the sound could not be started (2002), and a negative value is a failed video step.
void VqPlayThread::reportFailure(int rc)
{
    VqMediaCallback *cb = callback();
    if (!cb)
        return;
    if (rc < 0)
        cb->mediaFailed(m_mediaId, "play init failed", 0);
    else if (rc == 1)
        cb->mediaFailed(m_mediaId, "connect meida server failed", 2003);
    else if (rc == 2 || rc == 3)
        cb->mediaFailed(m_mediaId, "Open Audio Failed,Please Check Sound", 2002);
    else
        cb->mediaFailed(m_mediaId, "", 0);
}

// Returns 0 when the stream plays. On any other result the handle may still be open, and run calls
// release to close what was started.
int VqPlayThread::play()
{
    m_released = false;
    VqMediaServers &servers = m_parts.helper.servers();
    const std::list<MediaServer> list = m_parts.waitForServers([&servers] { return servers.playServers(); });
    // A list of five servers gives three attempts and a list of one gives one. An empty list gives
    // none, so play returns 1.
    const int count = std::min<int>(int(list.size()), VqStreamParts::kServersTried);
    const VqMediaProfile p = profile();
    const int audioCodec = engineAudioCodec(p.audioCodec());
    AveEngine &ave = engine();
    bool connected = false;
    auto server = list.begin();
    for (int i = 0; i < count && !connected; ++i, ++server) {
        // The engine writes the handle into a local, which is stored in m_handle whether or not
        // the start succeeded.
        int handle = m_handle;
        const int rc = ave.AveStartPlayStream(&handle, m_mediaType, m_localeVid, m_localeAid, m_vid, m_aid, 1, 2,
                                              p.maxBitrate(), p.videoWidth(), p.videoHeight(), audioCodec,
                                              userData(true, p.isLive()).c_str(), server->ip.c_str(), server->port);
        m_handle = handle;
        if (rc == 0) {
            log(__LINE__, FN("play"), "AveStartPlayStream success" + server->ip + " " + std::to_string(server->port));
            connected = true;
            break;
        }
        // A refused start is stopped too, before the next server is tried with the same local ids.
        ave.AveStopPlayStream(handle, m_mediaType, m_localeVid, m_localeAid);
        log(__LINE__, FN("play"), "AveStartPlayStream failed" + server->ip + " " + std::to_string(server->port));
        if (VqMediaCallback *cb = callback())
            cb->mediaError(m_mediaId, "AveStartPlayStream failed. url=" + server->ip);
        if (!pause(m_parts.timings.failedServerPauseMs))
            break;
    }
    if (!connected) {
        // With -1 here, release returns early and soundOperable answers false, so nothing is
        // called on the handle of a refused start.
        m_handle = -1;
        return 1;
    }
    const int handle = m_handle;
    const VqDeviceInfo speaker = p.soundInfo();
    // Index -1 means that no speaker was chosen: the stream is still played, but audio receive and
    // playout are not started.
    const bool speakerChosen = speaker.deviceIndex() != -1;
    if (hasAudio()) {
        // Set before the speaker is opened, so that release also stops the audio when play gives
        // up with 2.
        m_audioPresent = true;
        if (speakerChosen) {
            const int r = m_parts.helper.startPlayout(unsigned(speaker.deviceIndex()), false, speaker.deviceUuid());
            if (r < 0) {
                if (VqMediaCallback *cb = callback())
                    cb->mediaError(m_mediaId, "AveSetPlayoutDevice failed:" + std::to_string(r));
                return 2;
            }
        }
    }
    int rc = 0;
    if (hasVideo()) {
        rc = ave.AveSetVideoReceiveCodec(handle, 2, p.videoWidth(), p.videoHeight(), p.startBitrate(), p.maxBitrate(),
                                         p.minBitrate(), p.targetBitrate(), p.fps(), videoCodecName);
        if (rc < 0)
            mediaErrorLogged(FN("play"), "AveSetVideoReceiveCodec failed:" + std::to_string(rc));
        rc += ave.AveStartRendererVideo(handle, p.winId());
        if (rc < 0)
            mediaErrorLogged(FN("play"), "AveStartRendererVideo failed:" + std::to_string(rc));
    }
    if (hasAudio() && speakerChosen) {
        rc += ave.AveStartAudioReceive(handle);
        rc += ave.AveStartAudioPlayout(handle);
        if (rc < 0) {
            mediaErrorLogged(FN("play"), "AveStartAudioPlayout failed:" + std::to_string(rc));
            return 3;
        }
    }
    // Without a chosen speaker this is the sum of the video results: 0 and -1 give -1, which run
    // reports as a failed init. An audio-only stream then returns 0.
    return rc;
}

void VqPlayThread::reConnectServer()
{
    // Empty when no pass is due, which makes the call cheap enough for every round of run's loop.
    const std::optional<VqStreamLink::Pass> pass = m_parts.link.beginPass();
    if (!pass)
        return;
    const VqMediaProfile p = profile();
    VqMediaServers &servers = m_parts.helper.servers();
    const std::optional<MediaServer> moved = m_parts.reconnectPass(
        [&servers] { return servers.playServers(); },
        [&](const MediaServer &server) {
            // The stream is named by its local ids and m_handle stays as it is, so sound tasks and
            // frame checks go on with the same handle after a move.
            return engine().AveRePlay(m_mediaType, m_localeVid, m_localeAid, userData(true, p.isLive()).c_str(),
                                      server.ip.c_str(), server.port);
        },
        [this](const MediaServer &server) {
            mediaErrorLogged(FN("reConnectServer"), "AveRePlay failed:" + m_mediaId + " ip:" + server.ip);
        },
        callback(), m_mediaId);
    // Unless a stop ended the pass, reconnectPass has already marked the link lost and asked for
    // new lists, so nothing is left to do here.
    if (!moved)
        return;
    log(__LINE__, FN("reConnectServer"), "AveRePlay success:" + m_mediaId + " ip:" + moved->ip);
    m_parts.setServerAddress(moved->ip);
    m_parts.link.back(callback(), m_mediaId, *pass);
}

int VqPlayThread::release()
{
    log(__LINE__, FN("release"), "start release VqPlayThread");
    // m_handle keeps its value after the release, so this flag is what makes later sound tasks do
    // nothing.
    m_released = true;
    const int handle = m_handle;
    if (handle < 0)
        return 0;
    AveEngine &ave = engine();
    VqMediaCallback *cb = callback();
    int rc = 0;
    // The renderer and the audio work on the handle, so they are stopped before the stream itself.
    // rc adds up the results along the way.
    if (hasVideo()) {
        rc = ave.AveStopRendererVideo(handle, 0);
        const std::string text = "AveStopRendererVideo ret=" + std::to_string(rc);
        log(__LINE__, FN("release"), text);
        if (cb) {
            cb->mediaInfo(m_mediaId, text);
            if (rc < 0)
                cb->mediaError(m_mediaId, "AveStopRendererVideo failed:" + std::to_string(rc));
        }
    }
    if (hasAudio() && m_audioPresent) {
        rc += ave.AveStopAudioPlayout(handle) + ave.AveStopAudioReceive(handle);
        log(__LINE__, FN("release"), "AveStopAudioReceive ret=" + std::to_string(rc));
        if (rc < 0 && cb)
            cb->mediaError(m_mediaId, "AveStopAudioPlayout failed:" + std::to_string(rc));
    }
    rc += ave.AveStopPlayStream(handle, m_mediaType, m_localeVid, m_localeAid);
    log(__LINE__, FN("release"), "AveStopPlayStream ret=" + std::to_string(rc));
    if (rc < 0 && cb)
        cb->mediaError(m_mediaId, "AveStopPlayStream failed:" + std::to_string(rc));
    return rc;
}

// ---- watching the stream ----

void VqPlayThread::getPlayExist()
{
    log(__LINE__, FN("getPlayExist"), "get play exist" + m_mediaId);
    // Announced again, so its publisher is back: a check still waiting to
    // see whether it sends would quit a play that this one may save.
    stopPublishWatch();
    m_playExistCount = 0;
    m_playExistCounting = true;
    // The watch counts video frames, so an audio-only stream cannot be judged by it and starts no
    // timer.
    if (!hasVideo()) {
        log(__LINE__, FN("getPlayExist"), "getPublishExist is Audio ignore");
        return;
    }
    // A repeated announcement drops the pending check and starts a full new period.
    m_playExistTimer.expire();
    m_playExistTimer.startOnce(m_parts.timings.playExistMs, [this] {
        // Three frames or fewer count as stopped and ask for a move; a fourth frame leaves the
        // stream where it is.
        if (m_playExistCount <= kFramesOfAStoppedStream)
            reconnetPlay();
        m_playExistCounting = false;
    });
}

// The counterpart of getPlayExist: the same frame count is taken, but a stream that does not flow
// ends with mediaPlayQuit instead of a move.
void VqPlayThread::getPublishExist()
{
    log(__LINE__, FN("getPublishExist"), "getPublishExist" + m_mediaId);
    m_publishExistCount = 0;
    m_publishExistCounting = true;
    if (!hasVideo()) {
        log(__LINE__, FN("getPublishExist"), "getPublishExist is Audio ignore");
        return;
    }
    m_publishExistTimer.expire();
    m_publishExistTimer.startOnce(m_parts.timings.publishExistMs, [this] {
        // Ends the counting and reads the old flag in one step. If stopPublishWatch has already
        // cleared it, the check was called off and nothing is reported.
        if (!m_publishExistCounting.exchange(false))
            return;
        VqMediaCallback *cb = callback();
        if (cb && m_publishExistCount <= kFramesOfAStoppedStream)
            cb->mediaPlayQuit(m_mediaId);
    });
}

// Only marks the link, as it also runs on the play-exist timer. The thread's loop makes the engine
// call in reConnectServer.
void VqPlayThread::reconnetPlay()
{
    m_parts.link.moveAsked();
    if (stopPublishWatch())
        log(__LINE__, FN("reconnetPlay"), "stop getPublishExist");
}

// Clears the flag before it looks at the timer, so a check that fires in between finds itself
// called off. Since it can wait for a running mediaPlayQuit, the caller must not hold a lock that
// the host's handler needs.
bool VqPlayThread::stopPublishWatch()
{
    m_publishExistCounting = false;
    m_publishExistCount = 0;
    if (!m_publishExistTimer.isRunning())
        return false;
    // Returns once a check that has begun has ended, its report included.
    m_publishExistTimer.expire();
    return true;
}

// ---- sound ----

void VqPlayThread::changeSound(int speakerIndex)
{
    post([this, speakerIndex] { changePrivateSound(speakerIndex); });
}

void VqPlayThread::resetSound()
{
    post([this] { resetPrivateSound(); });
}

void VqPlayThread::stopSound()
{
    post([this] { stopPrivateSound(); });
}

void VqPlayThread::enablePlayAudio(bool on)
{
    post([this, on] { setPrivateEnablePlayAudio(on); });
}

bool VqPlayThread::soundOperable() const
{
    return !m_released && m_handle >= 0;
}

// Restarts receive and playout on the chosen speaker; they were running
// unless stopped for good.
void VqPlayThread::restartSound(unsigned index, bool force, const std::string &deviceId)
{
    AveEngine &ave = engine();
    const int handle = m_handle;
    if (!m_soundStopped) {
        ave.AveStopAudioReceive(handle);
        ave.AveStopAudioPlayout(handle);
    }
    m_parts.helper.startPlayout(index, force, deviceId);
    ave.AveStartAudioReceive(handle);
    ave.AveStartAudioPlayout(handle);
}

void VqPlayThread::changePrivateSound(int index)
{
    if (!soundOperable())
        return;
    log(__LINE__, FN("changePrivateSound"), "changesound:" + std::to_string(index));
    // Fetched before changeProfile, so the profile lock is not held while the devices are listed.
    const std::vector<VqDeviceInfo> speakers = m_parts.helper.getSoundList();
    std::string deviceId;
    m_parts.changeProfile([&](VqMediaProfile &profile) {
        // An index outside the list leaves the profile's speaker as it was: with three speakers,
        // index 3 stores nothing and the former speaker's uuid is passed on.
        if (index >= 0 && size_t(index) < speakers.size())
            profile.setSoundInfo(speakers[size_t(index)]);
        deviceId = profile.soundInfo().deviceUuid();
    });
    restartSound(unsigned(index), m_soundStopped, deviceId);
}

void VqPlayThread::resetPrivateSound()
{
    if (!soundOperable())
        return;
    const VqDeviceInfo speaker = profile().soundInfo();
    // Reopens the speaker of the profile, always with force set; changePrivateSound forces only
    // after stopPrivateSound.
    restartSound(unsigned(speaker.deviceIndex()), true, speaker.deviceUuid());
}

void VqPlayThread::stopPrivateSound()
{
    if (!soundOperable())
        return;
    // Tells restartSound that receive and playout are already down, so it does not stop them
    // again.
    m_soundStopped = true;
    engine().AveStopAudioReceive(m_handle);
    engine().AveStopAudioPlayout(m_handle);
}

int VqPlayThread::setPrivateEnablePlayAudio(bool on)
{
    if (!soundOperable())
        return -1;
    const int handle = m_handle;
    // Only playout is switched and receive is left alone, so turning the sound back on needs no
    // new receive start.
    const int r = on ? engine().AveStartAudioPlayout(handle) : engine().AveStopAudioPlayout(handle);
    if (r < 0)
        mediaErrorLogged(FN("setPrivateEnablePlayAudio"),
                         std::string(on ? "AveStartAudioPlayout failed:" : "AveStopAudioPlayout failed:")
                             + std::to_string(r));
    return r;
}

// ---- engine events ----

bool VqPlayThread::namesOwnStream(int streamNumber) const
{
    return unsigned(streamNumber) == m_aid || unsigned(streamNumber) == m_vid;
}

void VqPlayThread::OnAvePlayDisconnetEvent(int type, unsigned vid, unsigned aid)
{
    log(__LINE__, FN("OnAvePlayDisconnetEvent"),
        "type:" + std::to_string(type) + " vid:" + std::to_string(vid) + " aid:" + std::to_string(aid));
    if (!VqStreamParts::namesStream(vid, aid, m_localeVid, m_localeAid, m_mediaType))
        return;
    const std::string text = "play disconnect ip:" + serverAddress() + " aid:" + std::to_string(m_localeAid)
        + " vid:" + std::to_string(m_localeVid);
    mediaErrorLogged(FN("OnAvePlayDisconnetEvent"), text);
    // The engine's thread only marks the loss; the waits and server attempts of the pass belong to
    // the stream's thread.
    m_parts.link.lost(callback(), m_mediaId);
}

void VqPlayThread::OnAveRemoteVideoFrame(unsigned char *data, int length, int handle, int width, int height)
{
    // m_handle is -1 when no server took the stream, so a negative handle is turned away before
    // the comparison could match it.
    if (handle < 0 || handle != m_handle)
        return;
    if (m_playExistCounting)
        ++m_playExistCount;
    if (m_publishExistCounting)
        ++m_publishExistCount;
    if (VqMediaCallback *cb = callback())
        cb->yuvData(m_mediaId, data, length, width, height);
}

void VqPlayThread::OnAveStreamStatus(int streamNumber, int packets, int lossPercent, int kbps, int connected)
{
    VqMediaCallback *cb = callback();
    // Figures are held back while a pass is due, as they would describe a connection that is about
    // to be replaced.
    if (cb && namesOwnStream(streamNumber) && !m_parts.link.passDue())
        cb->mediaStatus(m_mediaId, packets, lossPercent, kbps, connected);
}

void VqPlayThread::OnAveRemoteVolume(int handle, int level)
{
    VqMediaCallback *cb = callback();
    if (cb && handle >= 0 && handle == m_handle)
        cb->mediaRemoteVolumeLevel(m_mediaId, level);
}

void VqPlayThread::OnAveVideoSize(int streamNumber, int width, int height, int fps)
{
    VqMediaCallback *cb = callback();
    if (cb && namesOwnStream(streamNumber))
        cb->mediaFrameSize(m_mediaId, width, height, fps);
}

#undef FN

} // namespace zorvi
