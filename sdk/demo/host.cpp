#include "host.h"

#include "eventlog.h"
#include "refusalreason.h"

#include "sdkconfig.h"
#include "tonemicrophone.h"
#include "wavfile.h"

#include "vqmediasdk/vqmediasdk.h"
#include "vqmediasdk/vqsignalsdk.h"
#include "vqmediasdk/zorvilog.h"

#include <iostream>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace zorvi;

namespace {

const char *const kSelectPath = "/zorvi/signaling/server/select.do";
const int kStartMs = 30000;
const int kLeaveStepMs = 5000;
// Longer than any gap between two frames of a stream that flows, through
// loss and load; a play whose frames stopped this long has lost its stream.
const std::chrono::seconds kStalledAfter(10);
// Any type will do: the room passes it through.
const int64_t kMessageType = 1;

// For the SDK's own state, which tells nothing when it changes.
bool pollUntil(const std::function<bool()> &done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The option's text was checked when it was read.
VideoSize videoSize(const std::string &video)
{
    if (video == "90p")
        return VIDEO_SIZE_90P_10;
    if (video == "180p")
        return VIDEO_SIZE_180P_15;
    if (video == "720p")
        return VIDEO_SIZE_720P_15;
    if (video == "1080p")
        return VIDEO_SIZE_1080P_30;
    return VIDEO_SIZE_360P_15;
}

// A play takes its size and media type from the stream, whatever the
// profile says; it plays on the default speaker, else on the first one.
VqMediaProfile videoProfile(const std::string &video)
{
    VqMediaProfile profile;
    profile.setVideoSize(videoSize(video));
    profile.setMediaType(MEDIA_VIDEO);
    const std::vector<VqDeviceInfo> speakers = VqMediaSdk::getSoundList();
    if (profile.soundInfo().deviceIndex() < 0 && !speakers.empty())
        profile.setSoundInfo(speakers.front());
    return profile;
}

const VqDeviceInfo *findDevice(const std::vector<VqDeviceInfo> &devices, const std::string &uuid)
{
    for (const VqDeviceInfo &device : devices)
        if (device.deviceUuid() == uuid)
            return &device;
    return nullptr;
}

std::string orUnknown(const std::string &text)
{
    return text.empty() ? "no reason given" : text;
}

} // namespace

Host::Host(const HostOptions &options, EventLog &events)
    : m_options(options)
    , m_events(events)
    , m_listeners(events, m_loop, *this)
    , m_loginReceipt(settles(m_login, "login"))
    , m_joinReceipt(settles(m_joined, "join"))
    , m_chatReceipt(reports("sent chat", "chat"))
    , m_rpcReceipt(reports("rpc-reply ok", "rpc"))
    , m_packageReceipt(reports("sent package", "package"))
{ }

int Host::run()
{
    if (!start() || !logIn() || !join())
        return 1;
    if (m_options.publish)
        publish();
    stay();
    // A player that showed nothing failed, whatever else went well.
    if (m_options.play && !m_listeners.frames().any())
        m_events.error("play", "no frame came in the run");
    for (const std::string &id : m_listeners.plays().stalled(kStalledAfter))
        m_events.error("play", id + " stopped showing frames while the room still offers it");
    leave();
    return m_events.hadError() ? 1 : 0;
}

// The SDK's servers are all the one given; plain HTTP is a setting of the
// SDK's configuration record, which only a host can choose.
bool Host::start()
{
    sdkConfig().httpScheme = "http://";
    if (m_options.audio == capture::ToneMicrophoneProvider::kId) {
        sdkConfig().microphone = m_options.audio;
    } else if (!m_options.audio.empty()) {
        std::vector<int16_t> samples;
        std::string error;
        if (!capture::readWavFile(m_options.audio, samples, error)) {
            m_events.error("audio", error);
            return false;
        }
        m_outsideSound = std::make_unique<PcmFeeder>(std::move(samples), m_listeners.soundTimes());
    }
    // Nothing goes to the product's log service.
    ZorviLog::getInstance().setIsTest(true);

    VqSignalSdk &signalling = VqSignalSdk::getInstance();
    signalling.setCustomServer(m_options.server + kSelectPath + (m_options.udp ? "?transport=udp" : ""));
    signalling.initSdk("vqmediademo", 7, "");
    // The managers the listeners join exist from initSdk() on.
    signalling.addUserListener(&m_listeners);
    signalling.addStreamListener(&m_listeners);
    signalling.addChatListener(&m_listeners);
    signalling.addRpcListener(&m_listeners);
    signalling.addPkgListener(&m_listeners);
    signalling.addConnectListener(&m_listeners);

    VqMediaSdk &media = VqMediaSdk::getInstance();
    media.setServerAddr(m_options.server);
    media.addMediaListener(&m_listeners);
    media.initSdk("zorvi");
    if (!pollUntil([&media] { return media.isInitFinished(); }, kStartMs)) {
        m_events.error("start", "the media engine did not start");
        return false;
    }
    return true;
}

CallbackReceipt::Handler Host::reports(const char *done, const char *what)
{
    return [this, done, what](bool ok, const std::string &text) {
        ok ? m_events.event({done}) : m_events.error(what, orUnknown(text));
    };
}

CallbackReceipt::Handler Host::settles(int &outcome, const char *what)
{
    return [this, &outcome, what](bool ok, const std::string &text) {
        if (!ok)
            m_events.error(what, orUnknown(text));
        m_loop.post([&outcome, ok] { outcome = ok ? 1 : -1; });
    };
}

bool Host::awaitOutcome(const int &outcome, const char *what, const std::string &silence)
{
    if (!m_loop.runUntil([&outcome] { return outcome != 0; }, kStartMs)) {
        if (!m_loop.quitting())
            m_events.error(what, silence);
        return false;
    }
    return outcome > 0;
}

bool Host::logIn()
{
    VqSignalSdk &signalling = VqSignalSdk::getInstance();
    m_loginAskedAt = HostLoop::Clock::now();
    signalling.login(m_options.user, &m_loginReceipt);
    if (!awaitOutcome(m_login, "login", loginFailure("no answer")))
        return false;
    m_events.event({"logged-in", signalling.isUdp() ? "udp" : "tcp"});
    return true;
}

bool Host::join()
{
    User self;
    self.setUserId(m_options.user);
    self.setUserNickName(m_options.user);
    VqSignalSdk::getInstance().joinRoom(self, m_options.room, m_options.room, &m_joinReceipt);
    if (!awaitOutcome(m_joined, "join"))
        return false;
    m_events.event({"joined", m_options.room});
    return true;
}

void Host::publish()
{
    const std::vector<VqDeviceInfo> cameras = VqMediaSdk::getCameraList();
    if (cameras.empty()) {
        m_events.error("publish", "no camera, not even the test pattern");
        return;
    }
    VqMediaProfile profile = videoProfile(m_options.video);
    profile.setCameraInfo(cameras.back());
    if (!m_options.audio.empty()) {
        profile.setMediaType(MEDIA_AUDIO_VIDEO);
        const std::vector<VqDeviceInfo> microphones = VqMediaSdk::getMicList();
        if (m_outsideSound) {
            // A file's sound comes from outside: the publication takes no microphone.
            profile.setMicInfo(VqDeviceInfo::getMicInfo("-1"));
        } else if (const VqDeviceInfo *tone = findDevice(microphones, capture::ToneMicrophoneProvider::kId)) {
            profile.setMicInfo(*tone);
        } else {
            m_events.error("publish", "no tone microphone");
            return;
        }
    }
    m_publishSize = std::to_string(profile.videoWidth()) + "x" + std::to_string(profile.videoHeight());
    m_publishId = VqMediaSdk::getInstance().startPublish(profile);
    if (m_publishId.empty()) {
        m_events.error("publish", "no media id");
        return;
    }
    // The publication takes the file's sound from its start: the switch
    // waits in its queue until the stream is up.
    if (m_outsideSound) {
        VqMediaSdk::getInstance().setPcmCapture(m_publishId, true);
        m_outsideSound->start();
    }
}

void Host::stay()
{
    HostLoop::Clock::time_point end = HostLoop::Clock::time_point::max();
    if (m_options.seconds >= 0) {
        end = HostLoop::Clock::now() + std::chrono::seconds(m_options.seconds);
    } else {
        // Blocks in read() for good; the process ends without joining it.
        std::thread([this] {
            std::string line;
            while (std::getline(std::cin, line))
                m_loop.post([this, line] { command(line); });
            m_loop.quit();
        }).detach();
    }
    auto nextReport = HostLoop::Clock::now() + std::chrono::seconds(1);
    while (!m_loop.quitting() && HostLoop::Clock::now() < end) {
        m_loop.run(std::min(end, nextReport));
        if (HostLoop::Clock::now() >= nextReport) {
            nextReport += std::chrono::seconds(1);
            reportSound();
        }
    }
}

void Host::reportSound()
{
    if (!m_options.play)
        return;
    for (const auto &[id, level] : m_listeners.sounds().second())
        m_events.event({"sound-level", id, std::to_string(level)});
}

void Host::command(const std::string &line)
{
    std::istringstream words(line);
    std::string what;
    std::string state;
    std::string more;
    words >> what >> state;
    const bool on = state == "on";
    if ((!on && state != "off") || (words >> more)) {
        m_events.error("command", "not understood: " + line);
        return;
    }
    VqMediaSdk &media = VqMediaSdk::getInstance();
    if (what == "mute" && !m_publishId.empty()) {
        media.setMicMute(m_publishId, on, false);
    } else if (what == "send-audio" && !m_publishId.empty()) {
        media.setSendAudio(m_publishId, on);
    } else if (what == "play-audio") {
        for (const std::string &id : m_plays)
            media.enablePlaySound(id, on);
    } else {
        m_events.error("command", "nothing to do for: " + line);
        return;
    }
    m_events.event({"command", what, state});
}

// The publication goes first, so the room hears it end before the member
// leaves; each step waits a little for the SDK, whose calls return at once.
void Host::leave()
{
    VqMediaSdk &media = VqMediaSdk::getInstance();
    if (m_outsideSound)
        m_outsideSound->stop();
    if (!m_publishId.empty()) {
        media.stopPublish(m_publishId);
        if (!pollUntil([&] { return !media.isPublishing(m_publishId); }, kLeaveStepMs))
            m_events.error("leave", "the publication did not stop");
    }
    if (!m_plays.empty()) {
        media.stopAllPlay();
        if (!pollUntil([&media] { return media.isStopAllFinished(); }, kLeaveStepMs))
            m_events.error("leave", "the plays did not stop");
    }
    saveSound();
    VqSignalSdk &signalling = VqSignalSdk::getInstance();
    signalling.leaveRoom();
    // The member list empties once the room confirmed the leave.
    if (!pollUntil([&signalling] { return signalling.getUserList().empty(); }, kLeaveStepMs))
        m_events.error("leave", "the room did not confirm the leave");
    m_events.event({"left"});
}

void Host::saveSound()
{
    std::string error;
    if (!m_options.saveSound.empty()) {
        if (m_listeners.played().save(m_options.saveSound, error))
            m_events.event({"saved-sound", m_options.saveSound});
        else
            m_events.error("save-sound", error);
    }
    if (!m_options.soundTimes.empty()) {
        if (m_listeners.soundTimes().save(m_options.soundTimes, m_listeners.played().playedBlocks(), error))
            m_events.event({"saved-sound-times", m_options.soundTimes});
        else
            m_events.error("sound-times", error);
    }
}

void Host::peerArrived(const std::string &sessionId)
{
    if (!m_peerSession.empty())
        return;
    m_peerSession = sessionId;
    VqSignalSdk &signalling = VqSignalSdk::getInstance();
    if (!m_options.chat.empty())
        signalling.sendUnicastChat(m_options.chat, sessionId, &m_chatReceipt);
    if (!m_options.rpc.empty())
        signalling.sendUnicastRpc(m_options.rpc, kMessageType, sessionId, 0, &m_rpcReceipt);
    if (!m_options.package.empty())
        signalling.sendUnicastPkg(m_options.package, kMessageType, sessionId, &m_packageReceipt);
}

// A stream offered again (its publisher came back with the same id, or the
// server restarted and the room was rebuilt) is played anew: the old play
// went with what it was connected to.
void Host::streamOffered(const std::string &streamId)
{
    if (!m_options.play || streamId == m_publishId)
        return;
    VqMediaSdk &media = VqMediaSdk::getInstance();
    if (!m_plays.insert(streamId).second) {
        media.stopPlay(streamId);
        if (!pollUntil([&] { return !media.isPlaying(streamId); }, kLeaveStepMs))
            m_events.error("play", streamId + " did not stop to be played again");
        m_listeners.frames().restart(streamId);
        m_listeners.sounds().restart(streamId);
    }
    media.startPlay(streamId, videoProfile(m_options.video));
}

void Host::streamResult(const std::string &id, bool ok, const std::string &message, int code)
{
    const bool published = id == m_publishId;
    if (!published && !m_plays.count(id))
        return;
    if (!ok) {
        m_events.error(published ? "publish" : "play",
                       id + " " + orUnknown(message) + " (" + std::to_string(code) + ")");
        return;
    }
    m_lost.erase(id);
    if (published)
        m_events.event({"published", id, m_publishSize});
    else
        m_events.event({"playing", id});
}

void Host::streamLost(const std::string &id)
{
    if ((id == m_publishId || m_plays.count(id)) && m_lost.insert(id).second)
        m_events.event({"media-lost", id});
}

// The SDK's own reason stays in its log; the host says what it can tell.
void Host::sessionFailed(std::chrono::steady_clock::time_point heardAt)
{
    if (m_login != 0 || heardAt < m_loginAskedAt)
        return;
    m_events.error("login", loginFailure("no signalling server could be used"));
    m_login = -1;
}

std::string Host::loginFailure(const std::string &failure) const
{
    const std::string refusal = refusalReason(m_options.server);
    return refusal.empty() ? failure : "refused: " + refusal;
}

void Host::streamBack(const std::string &id)
{
    m_lost.erase(id);
    if (id == m_publishId)
        m_events.event({"published", id, m_publishSize});
    else if (m_plays.count(id))
        m_events.event({"playing", id});
}
