/*
 * Connects the SDK to the media engine: start-up, device lists, default devices, the selected mic
 * and speaker, and the profile for a play. initSdk starts one thread that creates the engine,
 * fills the lists and stays until the helper goes; the list look-ups and the threads of
 * setMediaUser wait for it through m_lock and m_changed. Selections call the engine on the
 * caller's thread and leave follow-up work to the audio worker. Engine calls are made without
 * m_lock, so a slow one does not hold up the getters.
 */
#include "vqmediahelper.h"

#include "aveerror.h"
#include "pulseaudioendpoints.h"
#include "services/sdkservices.h"
#include "vqaveengine.h"
#include "vqhelperdiagnostics.h"
#include "vqmediabridge.h"
#include "vqmedialog.h"

#include "vqmediasdk/vqmediasdk.h"
#include "vqmediasdk/vqsignalsdk.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace zorvi {

namespace {

const char *const logSource = "private/vqmediahelper";
constexpr int kCameraTextBytes = 256;
// More than any machine has; an engine that counts beyond it is not believed.
constexpr int kMaxDevices = 256;

// Null until getInstance has run, which lets startedInstance look for the helper without creating
// it.
std::atomic<VqMediaHelper *> g_instance {nullptr};

// A text the engine wrote into a buffer of that size, terminated or not.
std::string bufferText(const char *buffer, size_t bytes)
{
    return std::string(buffer, strnlen(buffer, bytes));
}

VqDeviceInfo deviceRecord(int index, VqDeviceInfo::Device_Type type, const std::string &name,
                          const std::string &uniqueId)
{
    VqDeviceInfo record;
    record.setDeviceIndex(index);
    record.setDeviceType(type);
    record.setDeviceName(name);
    record.setDeviceUuid(uniqueId);
    return record;
}

// Points into list, so the list has to outlive the result; null when no device has the id.
const VqDeviceInfo *findByUuid(const std::vector<VqDeviceInfo> &list, const std::string &uniqueId)
{
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const VqDeviceInfo &device) { return device.deviceUuid() == uniqueId; });
    return it == list.end() ? nullptr : &*it;
}

} // namespace

// Index -1 marks a record that names no device. setMicDevice and startPlayout check for it and
// report a failure instead of calling the engine.
VqDeviceInfo VqMediaHelper::emptyRecord(VqDeviceInfo::Device_Type type)
{
    VqDeviceInfo record;
    record.setDeviceType(type);
    record.setDeviceIndex(-1);
    return record;
}

VqMediaHelper &VqMediaHelper::getInstance()
{
    // Left alive at exit: the engine may still call into the SDK while other
    // statics go away.
    static VqMediaHelper *helper = [] {
        static auto *audio = new PulseAudioEndpoints();
        auto *made = new VqMediaHelper(aveEngine(), VqMediaBridge::instance(), *audio);
        // The SDK log's diagnostics wait for this engine.
        setProcessMediaDiagnostics(new VqHelperDiagnostics(*made));
        // The login fills the id pool and names the engine's user, which
        // every publication and play waits for.
        VqSignalSdk::getInstance().addStreamListener(made);
        VqSignalSdk::getInstance().addUserListener(made);
        return made;
    }();
    g_instance = helper;
    return *helper;
}

// Gives null both before the first getInstance and while the engine is still starting, so callers
// have to test the result.
VqMediaHelper *VqMediaHelper::startedInstance()
{
    VqMediaHelper *helper = g_instance;
    return helper && helper->isInitFinished() ? helper : nullptr;
}

VqMediaHelper::VqMediaHelper(AveEngine &engine, AveObserver &sink, AudioEndpoints &audio)
    : m_engine(engine)
    , m_sink(sink)
    , m_audio(audio)
    , m_cameraUnlocks(engine.cameraUnlockTable())
    , m_servers(std::make_unique<VqMediaServers>(sdkServices().diagnostics(),
                                                 [] { VqSignalSdk::getInstance().getMediaIds(); }))
{ }

VqMediaHelper::~VqMediaHelper()
{
    // The threads are moved out under the lock but joined without it, because they need m_lock
    // themselves to wake up and finish. With m_stopping set under the same lock, initSdk and
    // setMediaUser start no further thread that would be left unjoined.
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
        threads = std::move(m_userThreads);
        if (m_engineThread.joinable())
            threads.push_back(std::move(m_engineThread));
    }
    m_changed.notify_all();
    for (std::thread &thread : threads)
        thread.join();
    m_servers->stopWork();
    m_audioWorker.stop();
}

// ---- media ids and play profiles ----

bool VqMediaHelper::makePlayProfile(const Stream &stream, const VqMediaProfile &profile, int waitMs,
                                    VqMediaProfile &play)
{
    // The template provides what the stream does not carry; size, ids, bitrates, frame rate and
    // content type are then overwritten from the stream.
    play = profile;
    play.setVideoWidth(stream.getVideoWidth());
    play.setVideoHeight(stream.getVideoHeight());
    play.setVid(stream.getVid());
    play.setAid(stream.getAid());
    play.setStartBitrate(stream.getStartBitrate());
    play.setTargetBitrate(stream.getTargetBitrate());
    play.setAvgBitrate(stream.getAvgBitrate());
    play.setMaxBitrate(stream.getMaxBitrate());
    play.setMinBitrate(stream.getMinBitrate());
    play.setFps(stream.getMaxFramerate());
    play.setContentType(ContentType(stream.getContentType()));
    // Values from the room outside the enumerations keep the template's.
    const int videoType = stream.getVideoType();
    // A template with customMediaType set keeps its own media type whatever the stream says.
    if (!play.customMediaType() && videoType >= MEDIA_AUDIO && videoType <= MEDIA_AUDIO_VIDEO)
        play.setMediaType(MediaType(videoType));
    const int codec = stream.getAudioCodecCode();
    if (codec >= AUDIO_CODEC_1 && codec <= AUDIO_CODEC_5)
        play.setAudioCodec(AudioCodec(codec));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // onMediaIds does not notify m_changed, so the pool is looked at again after steps of at most
    // 500 ms: a waitMs of 1200 gives steps of about 500, 500 and 200. With a waitMs of 0 the call
    // succeeds only if an id is already there.
    while (m_servers->idSize() == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        std::unique_lock<std::mutex> lock(m_lock);
        const auto step = std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(500), deadline - now);
        // The predicate watches m_stopping alone, so that destruction ends the wait early and the
        // play fails instead of holding on to the helper.
        if (m_changed.wait_for(lock, step, [this] { return m_stopping; }))
            return false;
    }
    // The ids come as a pair even if the media type needs one of them; the other field then keeps
    // the template's value.
    const std::pair<uint32_t, uint32_t> ids = m_servers->getId();
    if (play.mediaType() != MEDIA_VIDEO)
        play.setLocaleAid(ids.first);
    if (play.mediaType() != MEDIA_AUDIO)
        play.setLocaleVid(ids.second);
    return true;
}

void VqMediaHelper::onMediaIds(const std::list<unsigned> &ids)
{
    m_servers->onMediaIds(ids);
}

void VqMediaHelper::onLogin()
{
    m_servers->onLogin();
}

void VqMediaHelper::onLogout()
{
    m_servers->onLogout();
}

void VqMediaHelper::onLoginConnect()
{
    // For the user id 42 the engine's user is named "zorvi 42 2". The call returns at once, also
    // when the engine has not started yet.
    setMediaUser("zorvi " + VqSignalSdk::getInstance().getUserId() + " " + "2");
}

void VqMediaHelper::log(int line, const char *function, const std::string &text) const
{
    VqMediaLog::instance().log(logSource, line, function, text);
}

// ---- engine and version ----

void VqMediaHelper::initSdk(const std::string &nameSpace)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Checked and set under one lock, so two calls at the same time still start a single
        // engine thread.
        if (m_initStarted || m_stopping) {
            log(__LINE__, __func__, "initSdk was called before, this call is ignored");
            return;
        }
        m_initStarted = true;
        m_nameSpace = nameSpace;
        m_servers->setNamespace(nameSpace);
        // The thread is stored while m_lock is held, so the destructor, which collects it under
        // the same lock, cannot miss it.
        m_engineThread = std::thread([this] { runEngine(); });
    }
    postToAudioWorker([this] { startAudio(); });
}

std::string VqMediaHelper::nameSpace() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nameSpace;
}

// The engine stays with the thread that created it, so the thread lives on
// until the helper goes.
void VqMediaHelper::runEngine()
{
    m_engine.AveCreate(0, 1, 3);
    m_engine.AveSetSDKSink(&m_sink);
    // A mic volume of 0 at start is raised to 100 on the engine's scale, which VqDeviceOps shows
    // as 39 percent. When the volume cannot be read it is left alone.
    int volume = 0;
    if (m_engine.AveGetMicVolume(&volume) == 0 && volume == 0)
        m_engine.AveSetMicVolume(100);
    // The buffer is zeroed and one byte longer than bufferText will read, so a version text
    // without a terminator still ends inside it.
    char version[kAveVersionBytes + 1] = {};
    m_engine.AveGetSDKVersion(version);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The version is stored before the flag and under the same lock, so a thread that
        // waitForInit lets through finds it filled.
        m_engineVersion = bufferText(version, kAveVersionBytes);
        m_initFinished = true;
    }
    m_changed.notify_all();
    // getEngineVersion takes m_lock itself, so this has to stay outside the block above.
    log(__LINE__, __func__, "sdk version:" + getEngineVersion());
    std::cout << "sdk version:" << getEngineVersion() << std::endl;

    // These calls fill the caches, and their results are not needed here. They pass through
    // waitForInit, so they must come after m_initFinished is set; earlier, this thread would wait
    // for itself.
    getCameraList();
    getSoundList();
    getMicList();
    // Looked up before locking, since getDefaultMic takes m_lock on its way through the mic list.
    const VqDeviceInfo mic = getDefaultMic();
    std::unique_lock<std::mutex> lock(m_lock);
    m_currentMic = mic;
    m_startUpDone = true;
    m_changed.wait(lock, [this] { return m_stopping; });
}

// Blocks without a time limit until runEngine has set up the engine or the destructor has begun;
// before initSdk it waits for that call as well. False means the helper is going away and the
// caller must leave the engine alone.
bool VqMediaHelper::waitForInit()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return m_initFinished || m_stopping; });
    return !m_stopping;
}

std::string VqMediaHelper::getEngineVersion() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_engineVersion;
}

std::string VqMediaHelper::buildDate()
{
    // Formats fixed numbers, so getVersion gives the same text whenever the code is built.
    char text[32];
    std::snprintf(text, sizeof text, "%d-%02d-%02d-%s", 2019, 1, 3, "13:44:42");
    return text;
}

std::string VqMediaHelper::getVersion()
{
    return "1.0.0.0_" + buildDate();
}

// Returns at once and names the user on a separate thread, because the engine may not be ready.
// The thread is kept in m_userThreads for the destructor to join; once stopping has begun none is
// added.
void VqMediaHelper::setMediaUser(const std::string &user)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stopping)
        return;
    m_userThreads.emplace_back([this, user] {
        if (!waitForInit())
            return;
        log(__LINE__, "setMediaUser", user);
        m_engine.AveSetUserId(user.c_str());
        // Set after the engine has been given the name, so whoever sees the flag can count on the
        // call having been made.
        m_userIdSet = true;
        log(__LINE__, "setMediaUser", "set userId" + user);
    });
}

// ---- device lists ----

template<typename Enumerate>
std::vector<VqDeviceInfo> VqMediaHelper::deviceList(std::vector<VqDeviceInfo> &cache, bool &stale, Enumerate enumerate)
{
    // The common path of the three lists: wait for the engine, answer from the cache if it is
    // filled and not stale, otherwise enumerate and store. An empty cache is never taken as an
    // answer, so a first device plugged in later is found even without a change notice. During
    // destruction the list comes back empty.
    if (!waitForInit())
        return {};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!cache.empty() && !stale)
            return cache;
    }
    std::vector<VqDeviceInfo> list;
    // Runs without m_lock because the enumerators take it themselves when counting fails, and a
    // std::mutex must not be locked twice by one thread.
    const bool counted = enumerate(list);
    std::lock_guard<std::mutex> guard(m_lock);
    if (counted) {
        cache = std::move(list);
        stale = false;
    } else {
        // After a failed count the cache is what the enumerator left: cameras and speakers have
        // been cleared, mics keep the last known list. Marking it stale makes the next call ask
        // the engine again.
        stale = true;
    }
    return cache;
}

std::vector<VqDeviceInfo> VqMediaHelper::getCameraList()
{
    return deviceList(m_cameraList, m_cameraStale, [this](std::vector<VqDeviceInfo> &list) {
        const int count = m_engine.AveNumberOfCaptureDevices();
        // A negative count is a failure, while 0 is a valid answer that stores an empty list.
        if (count < 0) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_cameraList.clear();
            return false;
        }
        for (int i = 0; i < std::min(count, kMaxDevices); ++i) {
            char name[kCameraTextBytes] = {};
            char uniqueId[kCameraTextBytes] = {};
            // A device that cannot be read is left out, but the others keep the engine's index: if
            // device 1 of 0 to 2 fails, the records at positions 0 and 1 carry the indexes 0 and
            // 2. Engine calls therefore need deviceIndex, not the position.
            if (m_engine.AveGetCaptureDevice(i, name, kCameraTextBytes, uniqueId, kCameraTextBytes) != 0)
                continue;
            list.push_back(deviceRecord(i, VqDeviceInfo::Camera, bufferText(name, sizeof name),
                                        bufferText(uniqueId, sizeof uniqueId)));
        }
        return true;
    });
}

std::vector<VqDeviceInfo> VqMediaHelper::getMicList()
{
    return deviceList(m_micList, m_micStale, [this](std::vector<VqDeviceInfo> &list) {
        int count = 0;
        if (m_engine.AveGetNumOfRecordingDevices(&count) != 0) {
            // The lock covers reading the list size and the stale mark for the log text. The list
            // itself is kept, so a failing count still answers with the mics known before.
            std::lock_guard<std::mutex> guard(m_lock);
            log(__LINE__, "getMicList",
                "getMicList ret failed nums:" + std::to_string(m_micList.size())
                    + " mic is Changed:" + std::to_string(m_micStale));
            return false;
        }
        for (int i = 0; i < std::min(count, kMaxDevices); ++i) {
            char name[kAveAudioDeviceTextBytes] = {};
            char guid[kAveAudioDeviceTextBytes] = {};
            const int result = m_engine.AveGetRecordingDeviceName(i, name, guid);
            if (result != 0) {
                log(__LINE__, "getMicList", "Error in AveGetRecordingDeviceName: " + std::to_string(result));
                continue;
            }
            list.push_back(
                deviceRecord(i, VqDeviceInfo::Mic, bufferText(name, sizeof name), bufferText(guid, sizeof guid)));
        }
        return true;
    });
}

std::vector<VqDeviceInfo> VqMediaHelper::getSoundList()
{
    return deviceList(m_soundList, m_soundStale, [this](std::vector<VqDeviceInfo> &list) {
        int count = 0;
        if (m_engine.AveGetNumOfPlayoutDevices(&count) != 0) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_soundList.clear();
            return false;
        }
        for (int i = 0; i < std::min(count, kMaxDevices); ++i) {
            // Fresh zeroed buffers for each device keep the text of the previous one from showing
            // through.
            char name[kAveAudioDeviceTextBytes] = {};
            char guid[kAveAudioDeviceTextBytes] = {};
            const int result = m_engine.AveGetPlayoutDeviceName(i, name, guid);
            if (result != 0) {
                log(__LINE__, "getSoundList", "Error in AveGetPlayoutDeviceName: " + std::to_string(result));
                continue;
            }
            list.push_back(
                deviceRecord(i, VqDeviceInfo::Sound, bufferText(name, sizeof name), bufferText(guid, sizeof guid)));
        }
        return true;
    });
}

std::vector<VqDeviceInfo> VqMediaHelper::cachedCameraList() const
{
    // Answers from the cache without waiting for the engine, so the list is empty until runEngine
    // has filled it and can be out of date after a change notice.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cameraList;
}

std::vector<VqDeviceInfo> VqMediaHelper::cachedMicList() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_micList;
}

std::vector<VqDeviceInfo> VqMediaHelper::cachedSoundList() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_soundList;
}

void VqMediaHelper::setCameraChanged()
{
    // Only marks the cache and leaves the engine alone; the next getCameraList enumerates again,
    // so several notices in a row cost one enumeration.
    std::lock_guard<std::mutex> guard(m_lock);
    m_cameraStale = true;
}

void VqMediaHelper::setMicChanged()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_micStale = true;
}

void VqMediaHelper::setSoundChanged()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_soundStale = true;
}

// ---- default devices ----

bool VqMediaHelper::defaultEndpointId(AudioFlow flow, std::string &id)
{
    id.clear();
    // The Communications role is asked only when the Console role answers without an id; a failing
    // Console call ends the look-up. True therefore comes with an id that is not empty.
    if (m_audio.defaultEndpoint(flow, AudioRole::Console, id) != AudioEndpoints::Ok)
        return false;
    if (id.empty() && m_audio.defaultEndpoint(flow, AudioRole::Communications, id) != AudioEndpoints::Ok)
        return false;
    return !id.empty();
}

VqDeviceInfo VqMediaHelper::getDefaultMic()
{
    // The system's default is matched by unique id against the engine's mics. Without a match the
    // first mic listed is taken, and an empty record is returned only when there are none.
    const std::vector<VqDeviceInfo> list = getMicList();
    std::string id;
    if (defaultEndpointId(AudioFlow::Capture, id)) {
        if (const VqDeviceInfo *device = findByUuid(list, id))
            return *device;
    }
    return list.empty() ? emptyRecord(VqDeviceInfo::Mic) : list.front();
}

// A default the engine does not list names no speaker it could play on.
VqDeviceInfo VqMediaHelper::getDefaultSound()
{
    const std::vector<VqDeviceInfo> list = getSoundList();
    std::string id;
    if (defaultEndpointId(AudioFlow::Render, id)) {
        const VqDeviceInfo *device = findByUuid(list, id);
        return device ? *device : emptyRecord(VqDeviceInfo::Sound);
    }
    return list.empty() ? emptyRecord(VqDeviceInfo::Sound) : list.front();
}

void VqMediaHelper::setDefaultDevice(const VqDeviceInfo &device)
{
    // Both roles are set because defaultEndpointId may read either of them.
    const std::string id = device.deviceUuid();
    m_audio.setDefaultEndpoint(id, AudioRole::Console);
    m_audio.setDefaultEndpoint(id, AudioRole::Communications);
}

bool VqMediaHelper::getCameraencrypt(const std::string &uniqueId, int &first, int &second) const
{
    first = 0;
    second = 0;
    // An entry matches when the unique id contains its product and one of its vendors:
    // "vid_aaaa&pid_bbbb" fits product bbbb with aaaa among the vendors. The comparison is case
    // sensitive and the first match wins. Without a match both values stay 0.
    for (const AveCameraUnlock &camera : m_cameraUnlocks) {
        if (uniqueId.find("pid_" + camera.productId) == std::string::npos)
            continue;
        for (const std::string &vendor : camera.vendorIds) {
            if (uniqueId.find("vid_" + vendor) != std::string::npos) {
                first = camera.first;
                second = camera.second;
                return true;
            }
        }
    }
    return false;
}

bool VqMediaHelper::getCameraencrypt(int cameraIndex, int &first, int &second)
{
    const std::vector<VqDeviceInfo> cameras = getCameraList();
    // The test for a negative index comes first, since the cast to size_t would turn it into a
    // huge number. Both values are zeroed here too, so the caller never reads leftovers.
    if (cameraIndex < 0 || size_t(cameraIndex) >= cameras.size()) {
        first = 0;
        second = 0;
        return false;
    }
    return getCameraencrypt(cameras[size_t(cameraIndex)].deviceUuid(), first, second);
}

// ---- selection in the engine ----

std::string VqMediaHelper::currentMicId() const
{
    // Empty before the first selection and again after one that failed.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_currentMicId;
}

VqDeviceInfo VqMediaHelper::currentMic() const
{
    // Holds the default mic after start-up and then the record of the latest setMicDevice call. It
    // is stored before the engine answers, so it can name a mic while currentMicId is empty.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_currentMic;
}

std::string VqMediaHelper::currentSoundId() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_currentSoundId;
}

// The engine always gets the index of the record whose id is stored, so the
// stored id and the engine's device never part; a record that names no
// device selects nothing and counts as a failed selection.
int VqMediaHelper::setMicDevice(unsigned index, bool force, const std::string &deviceId)
{
    const std::vector<VqDeviceInfo> list = getMicList();
    VqDeviceInfo record;
    // Without an id, index is a position in the mic list, and one past the end chooses the default
    // mic. An id takes precedence over the index; one that is not listed keeps the current mic, so
    // the selection does not jump to another device.
    if (deviceId.empty() && index < list.size()) {
        record = list[index];
    } else if (deviceId.empty()) {
        log(__LINE__, __func__, "setMicDevice index error:" + std::to_string(index));
        record = getDefaultMic();
    } else if (const VqDeviceInfo *found = findByUuid(list, deviceId)) {
        record = *found;
    } else {
        record = currentMic();
    }

    // Comparing and storing happen under one lock, so two callers cannot both decide on the old
    // id. With A stored, asking for B gives Change and stores B; asking for B again gives Same,
    // unless force is set.
    Selection selection = Selection::Same;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_currentMic = record;
        if (m_currentMicId.empty() || force)
            selection = Selection::First;
        else if (record.deviceUuid() != m_currentMicId)
            selection = Selection::Change;
        if (selection != Selection::Same)
            m_currentMicId = record.deviceUuid();
    }
    // The same mic is not set in the engine again. It is unmuted on the audio worker, and the
    // answer repeats the outcome of the last selection.
    if (selection == Selection::Same) {
        postToAudioWorker([this] { unmuteMic(); });
        log(__LINE__, __func__, "mic same" + record.deviceUuid());
        return m_micSetOk ? 0 : -1;
    }
    if (selection == Selection::Change)
        log(__LINE__, __func__, "change mic" + record.deviceUuid());

    const int result = record.deviceIndex() < 0 ? -1 : m_engine.AveSetRecordingDevice(record.deviceIndex(), 2);
    std::string id;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Forgetting the id after a failure makes the next call a First, so the engine is tried
        // again instead of the call ending as Same.
        if (result != 0)
            m_currentMicId.clear();
        id = m_currentMicId;
    }
    m_micSetOk = result == 0;
    // The id is copied into the task because m_currentMicId may change before the worker runs it.
    // After a failure the task is still posted, with an empty id.
    postToAudioWorker([this, id] { initMicDevice(id); });
    return result;
}

// As setMicDevice; a device id the list does not hold chooses as an empty
// one does.
int VqMediaHelper::startPlayout(unsigned index, bool force, const std::string &deviceId)
{
    const std::vector<VqDeviceInfo> list = getSoundList();
    VqDeviceInfo record;
    // A listed id comes first, then the index as a position in the speaker list, then the default
    // speaker. An unlisted id thus falls through to the index, where setMicDevice would keep the
    // current device.
    if (const VqDeviceInfo *found = deviceId.empty() ? nullptr : findByUuid(list, deviceId)) {
        record = *found;
    } else if (index < list.size()) {
        record = list[index];
    } else {
        log(__LINE__, __func__, "index error index:" + std::to_string(index) + " size:" + std::to_string(list.size()));
        record = getDefaultSound();
    }
    const std::string id = record.deviceUuid();
    const std::string said = std::to_string(index) + "uid:" + id;

    Selection selection = Selection::Same;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // force gives Change here and First for the mic. Both lead to the engine call, and the
        // difference shows only in the log.
        if (m_currentSoundId.empty())
            selection = Selection::First;
        else if (force || id != m_currentSoundId)
            selection = Selection::Change;
        if (selection != Selection::Same)
            m_currentSoundId = id;
    }
    if (selection == Selection::Same) {
        postToAudioWorker([this] { unmuteSound(); });
        log(__LINE__, __func__, "sound same" + said);
        return m_soundSetOk ? 0 : -1;
    }
    log(__LINE__, __func__, (selection == Selection::First ? "first set sound" : "change sound") + said);

    // An empty record has index -1 and fails here without an engine call, which also clears the
    // stored id below.
    const int result = record.deviceIndex() < 0 ? -1 : m_engine.AveSetPlayoutDevice(record.deviceIndex());
    std::string current;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (result != 0)
            m_currentSoundId.clear();
        current = m_currentSoundId;
    }
    // A failed selection leaves no id, so unlike for the mic no set-up is posted.
    if (!current.empty())
        postToAudioWorker([this, current] { initSoundDevice(current); });
    m_soundSetOk = result == 0;
    return result;
}

// ---- mixing and outside sound ----

static_assert(VqMediaSdk::kPcmMixFull == AveErrFull, "the host hears the engine's own answer");

int VqMediaHelper::putPcmToMix(int a, int b, const unsigned char *data, int length)
{
    if (!data || length <= 0)
        return AveErrInvalidArgument;
    // Sound longer than the engine takes at once goes in pieces: two and a half times the limit
    // makes two full pieces and a half one. The first refusal ends the loop and its code is
    // returned; the pieces before it have already been handed over, so sending the whole buffer
    // again would repeat them.
    for (int offset = 0; offset < length; offset += kAveMaxPcmMixBytes) {
        const int result
            = m_engine.AveInPutPCMToMix(data + offset, std::min(kAveMaxPcmMixBytes, length - offset), b, a, 2);
        if (result != AveOk)
            return result;
    }
    return AveOk;
}

void VqMediaHelper::setPcmVolume(int volume)
{
    // A volume of 100 gives the factor 1.0 and 50 gives 0.5; dividing by 100 as an integer would
    // turn 50 into 0.
    m_engine.AveSetMixVolumeScaling(float(volume / 100.0));
}

void VqMediaHelper::setExternalAudioInput(bool external)
{
    {
        // The lock is released before startPlayout, which takes it again. A repeated call with the
        // same value ends here and leaves the speaker and the engine as they are.
        std::lock_guard<std::mutex> guard(m_lock);
        if (external == m_externalAudioInput)
            return;
    }
    // When there is no default speaker its index is -1, which as unsigned lies past the end of the
    // list and sends startPlayout to its own fallback. Without force, a speaker already in use is
    // not set again.
    startPlayout(unsigned(getDefaultSound().deviceIndex()), false, std::string());
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_externalAudioInput = external;
    }
    m_engine.AveExternalMeidaAudioInput(external);
}

} // namespace zorvi
