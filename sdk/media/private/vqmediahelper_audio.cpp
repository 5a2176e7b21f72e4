// The helper's sound-system half: both endpoint sides, opened and used only
// on the audio worker.
#include "vqmediahelper.h"

#include <cstdio>
#include <iostream>
#include <sstream>

namespace zorvi {

namespace {

std::string flag(bool value)
{
    return value ? "1" : "0";
}

// The level as a percentage, printed as "%f" prints it.
std::string percentText(float level)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", double(level) * 100.0);
    return text;
}

} // namespace

void VqMediaHelper::startAudio()
{
    initMicDevice("-1");
    initSoundDevice("-1");
}

int VqMediaHelper::openSide(AudioSide &side, AudioFlow flow, const std::string &deviceId)
{
    side.endpoint.reset();
    side.session = false;
    side.deviceId = deviceId;
    side.thread = std::this_thread::get_id();

    std::string id = deviceId;
    const bool byId = !deviceId.empty() && deviceId != "-1";
    if (!byId) {
        id.clear();
        AudioEndpoints::Result result = m_audio.defaultEndpoint(flow, AudioRole::Console, id);
        if (result == AudioEndpoints::Ok && id.empty())
            result = m_audio.defaultEndpoint(flow, AudioRole::Communications, id);
        if (result == AudioEndpoints::NoSoundSystem) {
            log(__LINE__, __func__, "CoCreateInstance failed.");
            return AudioEndpoints::NoSoundSystem;
        }
        if (result != AudioEndpoints::Ok || id.empty()) {
            log(__LINE__, __func__, "GetDefaultAudioEndpoint failed.");
            return AudioEndpoints::NoDefaultEndpoint;
        }
    }
    AudioEndpoints::Result result = AudioEndpoints::Ok;
    side.endpoint = m_audio.open(flow, id, result);
    switch (side.endpoint ? AudioEndpoints::Ok : result) {
    case AudioEndpoints::Ok:
        return AudioEndpoints::Ok;
    case AudioEndpoints::NoSoundSystem:
        log(__LINE__, __func__, "CoCreateInstance failed.");
        return AudioEndpoints::NoSoundSystem;
    case AudioEndpoints::NoVolumeControl:
        log(__LINE__, __func__, "Activate failed.");
        return AudioEndpoints::NoVolumeControl;
    default:
        // The default endpoint vanished between the two questions.
        log(__LINE__, __func__, byId ? "GetDevice failed." : "GetDefaultAudioEndpoint failed.");
        return byId ? AudioEndpoints::NoSuchEndpoint : AudioEndpoints::NoDefaultEndpoint;
    }
}

int VqMediaHelper::initMicDevice(const std::string &deviceId)
{
    const int result = openSide(m_capture, AudioFlow::Capture, deviceId);
    if (result != AudioEndpoints::Ok)
        return result;
    AudioEndpoint &endpoint = *m_capture.endpoint;
    bool muted = false;
    const bool read = endpoint.mute(muted);
    log(__LINE__, __func__, "get mute:" + flag(muted) + "ret:" + flag(!read));
    if (muted) {
        log(__LINE__, __func__, "setMic mute:0ret:" + flag(!endpoint.setMute(false)));
        log(__LINE__, __func__, "setMicMute false");
    }
    float level = 0.0f;
    if (endpoint.volume(level) && level <= 0.2f) {
        log(__LINE__, __func__, "mic volume small" + percentText(level));
        endpoint.setVolume(0.5f);
    }
    return AudioEndpoints::Ok;
}

int VqMediaHelper::initSoundDevice(const std::string &deviceId)
{
    const std::thread::id previous = m_render.thread;
    const int result = openSide(m_render, AudioFlow::Render, deviceId);
    std::ostringstream threads;
    threads << "initSoundDevice id:" << previous << " this:" << std::this_thread::get_id();
    log(__LINE__, __func__, threads.str());
    if (result != AudioEndpoints::Ok)
        return result;
    AudioEndpoint &endpoint = *m_render.endpoint;
    if (!endpoint.openSession()) {
        log(__LINE__, __func__, "IAudioSessionManager failed.");
        return AudioEndpoints::NoSession;
    }
    m_render.session = true;
    bool sessionMuted = false;
    endpoint.sessionMute(sessionMuted);
    bool muted = false;
    const bool read = endpoint.mute(muted);
    log(__LINE__, __func__, "get mute:" + flag(muted) + "ret:" + flag(!read));
    if (muted || sessionMuted) {
        log(__LINE__, __func__, "setMic mute:0ret:" + flag(!endpoint.setMute(false)));
        endpoint.setSessionMute(false);
        log(__LINE__, __func__, "setsound system mute false");
    }
    return AudioEndpoints::Ok;
}

// A side opened on another thread is opened again on this one first.
void VqMediaHelper::ensureSide(AudioSide &side, bool capture)
{
    if (side.thread == std::this_thread::get_id())
        return;
    log(__LINE__, __func__, "thread id not change thread");
    if (capture)
        initMicDevice(side.deviceId);
    else
        initSoundDevice(side.deviceId);
}

int VqMediaHelper::getSysMicVolume()
{
    return onAudioWorker(
        [this] {
            ensureSide(m_capture, true);
            float level = 0.0f;
            if (!m_capture.endpoint)
                return 0;
            if (!m_capture.endpoint->volume(level)) {
                log(__LINE__, "getSysMicVolume", "get mic volume:0ret:1");
                return 0;
            }
            return int(level * 100);
        },
        0);
}

int VqMediaHelper::getSysSoundVolume()
{
    return onAudioWorker(
        [this] {
            ensureSide(m_render, false);
            float level = 0.0f;
            if (!m_render.endpoint)
                return 0;
            if (!m_render.endpoint->volume(level)) {
                log(__LINE__, "getSysSoundVolume", "get sound volume:0ret:1");
                return 0;
            }
            return int(level * 100);
        },
        0);
}

bool VqMediaHelper::getMicMute()
{
    return onAudioWorker(
        [this] {
            ensureSide(m_capture, true);
            bool muted = false;
            if (m_capture.endpoint && !m_capture.endpoint->mute(muted)) {
                log(__LINE__, "getMicMute", "get mute:0ret:1");
                return false;
            }
            return muted;
        },
        false);
}

bool VqMediaHelper::soundMute()
{
    return onAudioWorker([this] { return getSoundMute(); }, false);
}

void VqMediaHelper::setSysMicVolume(int volume)
{
    postToAudioWorker([this, volume] {
        ensureSide(m_capture, true);
        if (m_capture.endpoint) {
            const bool ok = m_capture.endpoint->setVolume(float(volume) / 100.0f);
            log(__LINE__, "setSysMicVolume", "setMic mic :" + std::to_string(volume) + "ret:" + flag(!ok));
        }
    });
}

void VqMediaHelper::setSysSoundVolume(int volume)
{
    postToAudioWorker([this, volume] {
        std::cout << "pre:" << m_render.thread << " curren:" << std::this_thread::get_id() << std::endl;
        ensureSide(m_render, false);
        if (m_render.endpoint) {
            const bool ok = m_render.endpoint->setVolume(float(volume) / 100.0f);
            log(__LINE__, "setSysSoundVolume", "setSound volume :" + std::to_string(volume) + "ret:" + flag(!ok));
        }
    });
}

void VqMediaHelper::postSystemMicMute(bool mute)
{
    postToAudioWorker([this, mute] { setSystemMicMute(mute); });
}

void VqMediaHelper::setSystemMicMute(bool mute)
{
    ensureSide(m_capture, true);
    if (m_capture.endpoint) {
        const bool ok = m_capture.endpoint->setMute(mute);
        log(__LINE__, __func__, "setMic mute:" + flag(mute) + "ret:" + flag(!ok));
    }
}

bool VqMediaHelper::getSoundMute()
{
    ensureSide(m_render, false);
    if (!m_render.endpoint)
        return false;
    bool muted = false;
    if (!m_render.endpoint->mute(muted))
        log(__LINE__, __func__, "get mute:0ret:1");
    bool sessionMuted = false;
    if (m_render.session && !m_render.endpoint->sessionMute(sessionMuted))
        log(__LINE__, __func__, "get process mute:0");
    return muted || sessionMuted;
}

void VqMediaHelper::setSoundMute(bool mute)
{
    ensureSide(m_render, false);
    if (!m_render.endpoint)
        return;
    const bool ok = m_render.endpoint->setMute(mute);
    log(__LINE__, __func__, "setMic mute:" + flag(mute) + "ret:" + flag(!ok));
    if (m_render.session)
        m_render.endpoint->setSessionMute(mute);
}

// Undoes a mute and a near-silent level left from elsewhere, without
// re-opening the side.
void VqMediaHelper::unmuteMic()
{
    setSystemMicMute(false);
    float level = 0.0f;
    if (m_capture.endpoint && m_capture.endpoint->volume(level) && level < 0.2f)
        m_capture.endpoint->setVolume(0.5f);
}

void VqMediaHelper::unmuteSound()
{
    if (getSoundMute()) {
        setSoundMute(false);
        log(__LINE__, __func__, "setsound mute false");
    }
}

} // namespace zorvi
