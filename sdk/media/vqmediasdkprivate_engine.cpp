// The engine's own events: sound, bandwidth, alarms, the microphone-level
// watchdog, audio-device recovery, and the statistics of the running streams.
#include "vqmediasdkprivate.h"

#include "services/diagnosticslog.h"
#include "util/sdkjson.h"
#include "vqdeviceops.h"
#include "vqmediahelper.h"
#include "vqstreamthreads.h"

#include "vqmediasdk/medialistener.h"

namespace zorvi {

namespace {

constexpr unsigned kStatisticsReport = 618;
constexpr unsigned kSilentMic = 632;
constexpr unsigned kFrozenMicLevel = 644;
constexpr unsigned kAudioDeviceError = 648;
constexpr int kSpeakerError = 10019;
constexpr int kMicError = 10020;
// Zero levels in a row that make a silent microphone.
constexpr int kSilentRun = 200;
// Repeats of one level, after its first report, that make a frozen one.
constexpr int kFrozenRepeats = 50;
constexpr int kRaisedMicVolume = 60;

std::string deviceErrorText(int code, bool repeated)
{
    Json::Value entry(Json::objectValue);
    entry["type"] = code;
    entry["error"] = repeated;
    return jsonToText(entry);
}

} // namespace

void VqMediaSdkPrivate::OnAveLocalPcm(unsigned char *data, int length, int sampleRate, int channels)
{
    if (m_micMuted)
        return;
    broadcast([&](VqMediaListener &listener) { listener.mediaLocalPcm(data, length, sampleRate, channels); });
}

void VqMediaSdkPrivate::OnAveRemotePcm(unsigned char *data, int length, int sampleRate, int channels)
{
    broadcast([&](VqMediaListener &listener) { listener.mediaRemotePcm(data, length, sampleRate, channels); });
}

void VqMediaSdkPrivate::OnAveBandwidth(int upload, int download)
{
    broadcast([&](VqMediaListener &listener) { listener.mediaBandwidth(upload, download); });
    postQuietly([this, upload, download] { m_statistics.band(upload, download); });
}

void VqMediaSdkPrivate::OnAveAlarm(int level, int type, const std::string &text)
{
    if (level < 0)
        m_log.logError(unsigned(type), text);
    else
        m_log.logInfo(unsigned(type), text, false);
    broadcast([&](VqMediaListener &listener) { listener.mediaAlarmLog(level, type, text); });
}

void VqMediaSdkPrivate::OnAveEchoStats(int, int erl, int erle, int rerl, int anlp)
{
    m_statistics.aec(erl, erle, rerl, anlp);
}

// A microphone that gives nothing but zeros gets its volume raised (once per
// process); one whose level stops changing is reset.
void VqMediaSdkPrivate::OnAveMicLevel(int level)
{
    if (level == 0 && !m_micMuted && !m_helper.getMicMute()) {
        if (++m_silenceCount == kSilentRun)
            postQuietly([this] { silentMicTask(); });
        m_lastLevel = 0;
        m_sameLevelCount = 0;
    } else {
        m_silenceCount = 0;
        if (level != 0 && !m_micMuted) {
            if (m_lastLevel != 0 && m_lastLevel == level) {
                if (m_sameLevelCount++ == kFrozenRepeats) {
                    Json::Value entry(Json::objectValue);
                    entry["volume"] = VqDeviceOps(m_helper).getMicVolume();
                    entry["level"] = m_lastLevel;
                    m_log.logError(kFrozenMicLevel, jsonToText(entry));
                    m_sameLevelCount = 0;
                    postQuietly([this] { frozenLevelTask(); });
                }
            } else {
                m_sameLevelCount = 0;
                m_lastLevel = level;
            }
        } else if (level == 0) {
            m_sameLevelCount = 0;
            m_lastLevel = 0;
        }
    }
    std::string audioId;
    {
        std::lock_guard<std::mutex> guard(m_valuesLock);
        audioId = m_audioMediaId;
    }
    m_statistics.volume(audioId, level);
}

void VqMediaSdkPrivate::silentMicTask()
{
    VqDeviceOps devices(m_helper);
    Json::Value entry(Json::objectValue);
    entry["volume"] = devices.getMicVolume();
    m_log.logError(kSilentMic, jsonToText(entry));
    if (m_raiseVolumeAllowed.exchange(false))
        devices.setMicVolume(kRaisedMicVolume);
}

void VqMediaSdkPrivate::frozenLevelTask()
{
    std::lock_guard<std::mutex> guard(m_publishLock);
    for (auto &entry : m_publishes)
        entry.second->resetMic();
}

// Each kind of device is reset once; later failures go to the host.
void VqMediaSdkPrivate::AudioDeviceError(int code)
{
    if (code != kSpeakerError && code != kMicError)
        return;
    bool &resetDone = code == kSpeakerError ? m_soundResetDone : m_micResetDone;
    if (!resetDone) {
        m_log.logError(kAudioDeviceError, deviceErrorText(code, false));
        resetDone = true;
        if (code == kSpeakerError)
            postQuietly([this] { resetSoundTask(); });
        else
            postQuietly([this] { resetMicTask(); });
        return;
    }
    logLine(__LINE__, __func__, code == kSpeakerError ? "reset sound" : "reset mic");
    postQuietly([this, code] { broadcast([code](VqMediaListener &listener) { listener.audioDeviceError(code); }); });
    m_log.logError(kAudioDeviceError, deviceErrorText(code, true));
}

void VqMediaSdkPrivate::resetSoundTask()
{
    logLine(__LINE__, __func__, "start reset sound");
    forEachSoundPlay([](VqPlayStream &play) { play.resetSound(); });
}

// The copy keeps the room's lock apart from the plays' lock: a play's check
// that its publisher still sends takes the room's lock on its own thread,
// and a caller holding the plays' lock may wait for that check to end.
void VqMediaSdkPrivate::forEachSoundPlay(const std::function<void(VqPlayStream &)> &call)
{
    std::map<std::string, Stream> streams;
    {
        std::lock_guard<std::mutex> guard(m_roomStreamLock);
        streams = m_roomStreams;
    }
    std::lock_guard<std::mutex> guard(m_playLock);
    for (const auto &stream : streams) {
        auto it = m_plays.find(stream.first);
        if (stream.second.getVideoType() != MEDIA_VIDEO && it != m_plays.end())
            call(*it->second);
    }
}

void VqMediaSdkPrivate::resetMicTask()
{
    logLine(__LINE__, __func__, "start reset mic");
    forEachSoundPublish([](VqPublishStream &publish) { publish.resetMic(); });
}

// The copy keeps the own streams' lock apart from the publishes' lock: a
// publish that succeeds takes the own streams' lock while it holds the
// publishes' lock.
void VqMediaSdkPrivate::forEachSoundPublish(const std::function<void(VqPublishStream &)> &call)
{
    std::map<std::string, Stream> streams;
    {
        std::lock_guard<std::mutex> guard(m_ownStreamLock);
        streams = m_ownStreams;
    }
    std::lock_guard<std::mutex> guard(m_publishLock);
    for (const auto &stream : streams) {
        auto it = m_publishes.find(stream.first);
        if (stream.second.getVideoType() != MEDIA_VIDEO && it != m_publishes.end())
            call(*it->second);
    }
}

// ---- statistics ----

// The sound system is asked before the statistics are locked.
void VqMediaSdkPrivate::sampleSecond()
{
    const int mic = m_helper.getMicMute() ? -1 : m_helper.getSysMicVolume();
    const int sound = m_helper.soundMute() ? -1 : m_helper.getSysSoundVolume();
    const int mixSound = VqDeviceOps(m_helper).getSoundVolume();
    m_statistics.sample(mic, sound, mixSound);
}

void VqMediaSdkPrivate::writeReport()
{
    m_log.logInfo(kStatisticsReport, m_statistics.takeReport(), true);
}

} // namespace zorvi
