// Devices that come and go, a new default audio device, and the network
// going down or up, as the machine's monitors report them.
#include "vqmediasdkprivate.h"

#include "devicekey.h"
#include "mediasignalling.h"
#include "sdkconfig.h"
#include "services/diagnosticslog.h"
#include "util/sdkjson.h"
#include "vqmediahelper.h"

#include "vqmediasdk/medialistener.h"

#include <algorithm>
#include <iostream>

namespace zorvi {

namespace {

// The first three number the entries written to the diagnostics log. The next three are device
// kinds, passed to the listeners and, for devices, written as the entry's "type". The last is the
// event value that defaultDeviceChanged takes for a new default speaker.
constexpr unsigned kDeviceChange = 616;
constexpr unsigned kDefaultChange = 617;
constexpr unsigned kNetworkChange = 615;
constexpr int kMicrophone = 1;
constexpr int kSpeaker = 2;
constexpr int kCamera = 3;
constexpr int kDefaultRenderChanged = 3;

// Ids must match exactly. On a miss, found keeps what the caller put in it.
bool findById(const std::vector<VqDeviceInfo> &devices, const std::string &id, VqDeviceInfo &found)
{
    auto it = std::find_if(devices.begin(), devices.end(),
                           [&id](const VqDeviceInfo &device) { return device.deviceUuid() == id; });
    if (it == devices.end())
        return false;
    found = *it;
    return true;
}

// "insert" is true for an arrival and false for a removal.
std::string deviceEntry(int kind, const std::string &name, const std::string &id, bool added)
{
    Json::Value entry(Json::objectValue);
    entry["type"] = kind;
    entry["name"] = name;
    entry["id"] = id;
    entry["insert"] = added;
    return jsonToText(entry);
}

} // namespace

// ---- audio devices ----

void VqMediaSdkPrivate::updateAudioStatus(bool added, const std::string &deviceId)
{
    // The id is looked for among the microphones first, then among the speakers. The kind stays 0
    // when neither list has it, and then no listener is told.
    logLine(__LINE__, __func__, "update audio:" + deviceId + "insert:" + (added ? "1" : "0"));
    VqDeviceInfo device;
    int kind = 0;
    if (added) {
        // The engine lists a new device a little after the system reports it.
        if (!m_work.sleepFor(m_config.mediaAudioArrivalMs))
            return;
        // The list is marked as changed before it is read, so that the new device can appear in
        // it. The speaker list is only marked and read when the id is no microphone.
        m_helper.setMicChanged();
        if (findById(m_helper.getMicList(), deviceId, device)) {
            kind = kMicrophone;
        } else {
            m_helper.setSoundChanged();
            if (findById(m_helper.getSoundList(), deviceId, device))
                kind = kSpeaker;
        }
    } else {
        // A removed device is looked for among those listed before, and the
        // lists are read again when next asked for.
        if (findById(m_helper.cachedMicList(), deviceId, device))
            kind = kMicrophone;
        else if (findById(m_helper.cachedSoundList(), deviceId, device))
            kind = kSpeaker;
        m_helper.setMicChanged();
        m_helper.setSoundChanged();
    }
    if (kind == 0) {
        logLine(__LINE__, __func__, "not a listed microphone or speaker: " + deviceId);
        return;
    }
    broadcast([&](VqMediaListener &listener) { listener.mediaDeviceChanged(kind, added, deviceId); });

    // Can be true for a microphone only; a speaker is matched further down through
    // m_currentSoundId.
    const bool micInUse = kind == kMicrophone && deviceId == m_helper.currentMicId();
    std::string lostMicId;
    std::string soundId;
    {
        // The ids are copied so that the listeners and the publishes' lock are reached without
        // holding m_valuesLock. m_lostMicId is written before it is copied, so on a removal the
        // copy already names this device.
        std::lock_guard<std::mutex> guard(m_valuesLock);
        if (!added && micInUse)
            m_lostMicId = deviceId;
        lostMicId = m_lostMicId;
        soundId = m_currentSoundId;
    }
    if (!added && micInUse) {
        m_micLost = true;
        // Reaches the publications that carry sound; those of type MEDIA_VIDEO are left alone.
        forEachSoundPublish([](VqPublishStream &publish) { publish.stopMic(); });
    }
    // The remembered id lets a returning microphone count as in use. If "A" is removed while
    // current, m_lostMicId becomes "A"; when "A" arrives again, it matches here even if
    // currentMicId() now names another, and listeners get kind 1 with added true.
    if (micInUse || deviceId == lostMicId || deviceId == soundId)
        broadcast([&](VqMediaListener &listener) { listener.mediaUseDeviceChanged(kind, added, deviceId); });
    m_log.logInfo(kDeviceChange, deviceEntry(kind, device.deviceName(), deviceId, added), false);
}

void VqMediaSdkPrivate::defaultDeviceChanged(int event)
{
    Json::Value entry(Json::objectValue);
    // Any event value other than 3 is handled as a change of the default microphone.
    if (event == kDefaultRenderChanged) {
        m_helper.setSoundChanged();
        const VqDeviceInfo speaker = m_helper.getDefaultSound();
        // A negative index means there is no default speaker to play on: playout is not started
        // and the plays' sound is stopped instead of moved.
        const int index = speaker.deviceIndex();
        if (index >= 0)
            m_helper.startPlayout(unsigned(index), true, speaker.deviceUuid());
        // The call runs under the plays' lock, so it must not call anything here that takes that
        // lock again.
        forEachSoundPlay([index](VqPlayStream &play) {
            if (index >= 0)
                play.changeSound(index);
            else
                play.stopSound();
        });
        broadcast([](VqMediaListener &listener) { listener.mediaAudioDefaultChanged(kSpeaker); });
        entry["type"] = kSpeaker;
        entry["name"] = speaker.deviceName();
    } else {
        m_helper.setMicChanged();
        // No publication is switched for a new default microphone; it is only reported to the
        // listeners and logged.
        const VqDeviceInfo mic = m_helper.getDefaultMic();
        broadcast([](VqMediaListener &listener) { listener.mediaAudioDefaultChanged(kMicrophone); });
        entry["type"] = kMicrophone;
        entry["name"] = mic.deviceName();
    }
    m_log.logInfo(kDefaultChange, jsonToText(entry), false);
}

// ---- cameras ----

void VqMediaSdkPrivate::updateCameraStatus(bool added, const std::string &devicePath)
{
    // Paths are compared through deviceKey on both sides, and listeners receive the key, not the
    // path as reported.
    const std::string key = deviceKey(devicePath);
    std::vector<VqDeviceInfo> cameras;
    if (added) {
        // The engine lists a new camera a little after the system reports it.
        if (!m_work.sleepFor(m_config.mediaCameraArrivalMs))
            return;
        m_helper.setCameraChanged();
        cameras = m_helper.getCameraList();
    } else {
        // The old list is copied before it is marked as changed, since a removed camera's name can
        // only come from there.
        cameras = m_helper.cachedCameraList();
        m_helper.setCameraChanged();
    }
    VqDeviceInfo camera;
    // The search also copies the match into camera. Without a match, camera stays a default
    // record, whose name goes into the log.
    const bool listed = std::any_of(cameras.begin(), cameras.end(), [&](const VqDeviceInfo &device) {
        if (deviceKey(device.deviceUuid()) != key)
            return false;
        camera = device;
        return true;
    });
    // Unlike an audio device, a camera missing from the list is still announced.
    broadcast([&](VqMediaListener &listener) { listener.mediaDeviceChanged(kCamera, added, key); });

    // The publications whose camera this is.
    std::vector<std::string> affected;
    {
        // Only ids are collected, so the lock is free during the settling wait below, and
        // publications may start or stop meanwhile.
        std::lock_guard<std::mutex> guard(m_publishLock);
        for (const auto &entry : m_publishes) {
            const std::string cameraKey = deviceKey(entry.second->cameraInfo().deviceUuid());
            // A publication that sends no video is passed over even when its camera matches.
            if (!entry.second->isVideoSend() || cameraKey != key)
                continue;
            logLine(__LINE__, __func__, "camera:" + entry.first + "  device:" + cameraKey + " lower:" + key);
            affected.push_back(entry.first);
        }
    }
    if (!affected.empty()) {
        if (added && listed) {
            // Give the camera time to settle before capture starts again.
            if (!m_work.sleepFor(m_config.mediaCameraReturnMs))
                return;
            // The newly listed record replaces the one whose index was set to -1 at the removal.
            switchCameras(affected, [&camera](const VqPublishStream &) { return camera; });
        } else if (!added) {
            // The camera's record without an index stops the capture and is
            // still recognised when the camera returns.
            switchCameras(affected, [](const VqPublishStream &thread) {
                VqDeviceInfo gone = thread.cameraInfo();
                gone.setDeviceIndex(-1);
                return gone;
            });
        }
    }
    m_log.logInfo(kDeviceChange, deviceEntry(kCamera, camera.deviceName(), key, added), false);
    broadcast([&](VqMediaListener &listener) { listener.mediaUseDeviceChanged(kCamera, added, key); });
}

template<typename F> void VqMediaSdkPrivate::switchCameras(const std::vector<std::string> &mediaIds, F &&cameraFor)
{
    // cameraFor runs with the publishes' lock held and must not take it. Each id is looked up
    // again because its publication may have gone since it was collected.
    std::lock_guard<std::mutex> guard(m_publishLock);
    for (const std::string &mediaId : mediaIds) {
        auto it = m_publishes.find(mediaId);
        if (it != m_publishes.end())
            it->second->changeCamera(cameraFor(*it->second));
    }
}

// ---- the network ----

void VqMediaSdkPrivate::networkConnect()
{
    // Only a change from disconnected to connected goes further. The flag starts as true, so a
    // first report of a working network does nothing.
    if (m_networkConnected.exchange(true))
        return;
    m_signalling.setNetworkIsConnected(true);
    m_helper.setNetworkConnected(true);
    std::cout << "network connet" << std::endl;
    logLine(__LINE__, __func__, "network connet");
    Json::Value entry(Json::objectValue);
    entry["connect"] = 1;
    m_log.logError(kNetworkChange, jsonToText(entry));
    // The reconnection runs on its own thread, so the monitor's call need not wait for it.
    // Listeners hear of the network after reconnectTcp has returned.
    m_work.startThread([this] {
        // The UDP session finds its way back by itself.
        if (!m_signalling.isUdp())
            m_signalling.reconnectTcp();
        broadcast([](VqMediaListener &listener) { listener.networkChanged(true); });
    });
}

void VqMediaSdkPrivate::networkDisconnect()
{
    // Clearing the flag is what lets the next networkConnect pass its check.
    m_networkConnected = false;
    m_signalling.setNetworkIsConnected(false);
    m_helper.setNetworkConnected(false);
    std::cout << "network disconnet" << std::endl;
    logLine(__LINE__, __func__, "network disconnet");
    Json::Value entry(Json::objectValue);
    entry["connect"] = 0;
    m_log.logError(kNetworkChange, jsonToText(entry));
    m_work.startThread([this] { broadcast([](VqMediaListener &listener) { listener.networkChanged(false); }); });
}

} // namespace zorvi
