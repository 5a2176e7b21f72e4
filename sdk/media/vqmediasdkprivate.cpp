/*
 * Does the work behind the public facade: it listens to signalling, bridge, monitors, servers,
 * media log and stream threads, and passes their reports to the registered listeners. Device
 * changes and previews are posted as jobs, while log lines and some statistics go to a worker
 * through postQuietly, so that reporting threads are held up less. Publications, plays and
 * previews live in maps, each with its own lock, and are taken out of them before anyone waits for
 * their end. The destructor depends on order: jobs and worker first, then registrations, then the
 * threads.
 */
#include "vqmediasdkprivate.h"

#include "mediasignalling.h"
#include "sdkconfig.h"
#include "services/diagnosticslog.h"
#include "util/sdkjson.h"
#include "vqcamerathread.h"
#include "vqmediabridge.h"
#include "vqmediahelper.h"
#include "vqmediamonitors.h"
#include "vqstreamthreads.h"

#include "vqmediasdk/medialistener.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace zorvi {

namespace {

const char *const logSource = "vqmediasdkprivate";
constexpr unsigned kEngineTrace = 650;
constexpr unsigned kEngineVersion = 630;
constexpr int kVersionBytes = 20;

} // namespace

VqMediaSdkPrivate::VqMediaSdkPrivate(const VqMediaSdkParts &parts)
    : m_signalling(parts.signalling)
    , m_helper(parts.helper)
    , m_bridge(parts.bridge)
    , m_mediaLog(parts.mediaLog)
    , m_log(parts.log)
    , m_monitors(parts.monitors)
    , m_threads(parts.threads)
    , m_config(parts.config)
    , m_recordSwitch(parts.log, parts.config, [this](const std::string &text) { logLine(0, "recordSwitch", text); })
{
    // From here on other threads may call in, which is why the parts are stored in the initialiser
    // list first.
    m_signalling.addStreamListener(this);
    m_signalling.addUserListener(this);
    m_signalling.addConnectListener(this);
    m_bridge.addListener(this);
    m_mediaLog.setListener(this);
    m_monitors.setHotListener(this);
    m_helper.servers().setEvents(this);
    m_monitors.setNetworkListener(this);
    // Listening starts before this first look, so a change that comes after it is reported rather
    // than missed.
    m_networkConnected = m_monitors.probeNetworkConnected();
    m_sampleTimer.startTimer(m_config.mediaSampleMs, [this] { sampleSecond(); });
    m_reportTimer.startTimer(m_config.mediaReportMs, [this] { writeReport(); });
}

// Takes things down so that nothing calls into a half-destroyed object. Lines logged after
// clearListener, such as those of stopping threads, no longer reach the listeners.
VqMediaSdkPrivate::~VqMediaSdkPrivate()
{
    m_sampleTimer.expire();
    m_reportTimer.expire();
    m_api.close();
    // A job may still put a camera into m_cameras, so the jobs must be over before the maps are
    // emptied below.
    m_api.stopAndJoin();
    m_work.stopAndWait();

    m_mediaLog.clearListener();
    m_signalling.removeConnectListener(this);
    m_signalling.removeStreamListener(this);
    m_signalling.removeUserListener(this);
    m_bridge.removeListener(this);
    m_monitors.setHotListener(nullptr);
    m_monitors.setNetworkListener(nullptr);
    m_helper.servers().setEvents(nullptr);
    // The trace sink is a member, so the engine must let go of it; without setSdkLog there is
    // nothing to take back.
    if (m_traceSet)
        m_helper.engine().AveSetTraceCallback(nullptr);

    // Every thread ends before anything it reports to goes.
    std::map<std::string, std::unique_ptr<VqPublishStream>> publishes;
    std::map<std::string, std::unique_ptr<VqPlayStream>> plays;
    std::map<std::string, std::unique_ptr<VqCameraThread>> cameras;
    {
        // The maps are swapped into locals so that no lock is held during the waits below. Holding
        // one there could hang on a thread that needs it to finish.
        std::lock_guard<std::mutex> guard(m_publishLock);
        publishes.swap(m_publishes);
    }
    {
        std::lock_guard<std::mutex> guard(m_playLock);
        plays.swap(m_plays);
    }
    {
        std::lock_guard<std::mutex> guard(m_cameraLock);
        cameras.swap(m_cameras);
    }
    // All are told to stop before the first wait, so the endings can overlap: three threads that
    // need a second each take about one second, not three.
    for (auto &entry : publishes)
        entry.second->stop();
    for (auto &entry : plays)
        entry.second->stop();
    for (auto &entry : cameras)
        entry.second->stop();
    for (auto &entry : publishes)
        entry.second->waitForEnd();
    for (auto &entry : plays)
        entry.second->waitForEnd();
    for (auto &entry : cameras)
        entry.second->waitForEnd();
    reapThreads();
    closeMicTest();
    closeSoundTest();
}

void VqMediaSdkPrivate::logLine(int line, const char *function, const std::string &text)
{
    m_mediaLog.log(logSource, line, function, text);
}

// ---- set-up and listeners ----

void VqMediaSdkPrivate::initSdk(const std::string &nameSpace)
{
    m_helper.initSdk(nameSpace);
    m_helper.servers().getServers();
    m_work.startThread([this] { startUp(); });
}

void VqMediaSdkPrivate::startUp()
{
    while (!m_helper.isInitFinished()) {
        // sleepFor returns false when the worker is to stop; leaving at once keeps the
        // destructor's stopAndWait from waiting for an engine that never gets ready.
        if (!m_work.sleepFor(100))
            return;
    }
    setSdkLog();
    if (!m_work.sleepFor(m_config.mediaStartUpSettleMs))
        return;
    // One zero byte more than is read. A version that fills all 20 bytes without a terminator is
    // cut at 20 by strnlen; a shorter one ends at its zero.
    char buffer[kVersionBytes + 1] = {};
    m_helper.engine().AveGetSDKVersion(buffer);
    const std::string version(buffer, strnlen(buffer, kVersionBytes));
    m_log.logInfo(kEngineVersion, version, false);
    broadcast([&](VqMediaListener &listener) { listener.mediaAlarmLog(0, 0, "sdk version:" + version); });
}

void VqMediaSdkPrivate::addMediaListener(VqMediaListener *listener)
{
    if (!listener)
        return;
    // The lock is recursive, so a thread that already holds it can still add or remove a listener.
    // Searching first keeps one pointer from getting each report twice.
    std::lock_guard<std::recursive_mutex> guard(m_listenerLock);
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void VqMediaSdkPrivate::removeMediaListener(VqMediaListener *listener)
{
    if (!listener)
        return;
    std::lock_guard<std::recursive_mutex> guard(m_listenerLock);
    m_listeners.remove(listener);
}

void VqMediaSdkPrivate::setCustomRecordeUrl(const std::string &url)
{
    std::lock_guard<std::mutex> guard(m_valuesLock);
    m_customRecordUrl = url;
}

// ---- devices and device tests ----

void VqMediaSdkPrivate::changeMic(const VqDeviceInfo &device)
{
    post([this, device] {
        std::lock_guard<std::mutex> guard(m_publishLock);
        for (auto &entry : m_publishes)
            entry.second->changeMic(device);
    });
}

void VqMediaSdkPrivate::changeSound(const VqDeviceInfo &device)
{
    post([this, device] {
        {
            // This block releases the publish lock before the play lock is taken. The two are not
            // held together here, so no order between them has to be kept.
            std::lock_guard<std::mutex> guard(m_publishLock);
            for (auto &entry : m_publishes)
                entry.second->changeSound(device);
        }
        std::lock_guard<std::mutex> guard(m_playLock);
        for (auto &entry : m_plays)
            entry.second->changeSound(device.deviceIndex());
    });
}

void VqMediaSdkPrivate::closeMicTest()
{
    std::lock_guard<std::mutex> guard(m_testLock);
    // -1 means no test is open, which makes a second close do nothing. The device of the open call
    // was kept because the engine wants its index along with the handle.
    const int handle = m_micTestHandle;
    if (handle == -1)
        return;
    m_helper.engine().AveCloseAudioRecordingDevice(handle, m_micTestDevice.deviceIndex());
    m_micTestHandle = -1;
}

void VqMediaSdkPrivate::closeSoundTest()
{
    std::lock_guard<std::mutex> guard(m_testLock);
    const int handle = m_soundTestHandle;
    if (handle == -1)
        return;
    m_helper.engine().AveClosePlayoutDevice(handle, m_soundTestDevice.deviceIndex());
    m_soundTestHandle = -1;
}

// A failed open leaves no handle behind: the engine may have written one.
bool VqMediaSdkPrivate::startMicTest(const VqDeviceInfo &device)
{
    // Comes before the guard, since closeMicTest takes the same non-recursive lock, and before
    // m_micTestDevice changes, since closing needs the old device.
    closeMicTest();
    std::lock_guard<std::mutex> guard(m_testLock);
    m_micTestDevice = device;
    int handle = -1;
    const bool opened = m_helper.engine().AveOpenAudioRecordingDevice(&handle, device.deviceIndex()) == 0;
    m_micTestHandle = opened ? handle : -1;
    return opened;
}

void VqMediaSdkPrivate::stopMicTest()
{
    closeMicTest();
}

bool VqMediaSdkPrivate::startSoundTest(const VqDeviceInfo &device, const std::string &audioFile)
{
    closeSoundTest();
    std::lock_guard<std::mutex> guard(m_testLock);
    m_soundTestDevice = device;
    int handle = -1;
    const bool opened = m_helper.engine().AveOpenPlayoutDevice(&handle, device.deviceIndex(), audioFile.c_str()) == 0;
    m_soundTestHandle = opened ? handle : -1;
    return opened;
}

void VqMediaSdkPrivate::stopSoundTest()
{
    closeSoundTest();
}

// ---- previews ----

std::string VqMediaSdkPrivate::startLocaleCamera(const VqMediaProfile &profile)
{
    // Static and atomic: ids run camera_0, camera_1 and so on through the process, even with
    // callers on several threads.
    static std::atomic<unsigned> counter {0};
    const std::string previewId = "camera_" + std::to_string(counter++);
    // A unique_ptr captured directly would make the lambda impossible to copy; the shared holder
    // avoids that, and frees the camera thread if the job is dropped without running.
    auto thread
        = std::make_shared<std::unique_ptr<VqCameraThread>>(std::make_unique<VqCameraThread>(m_helper, m_bridge));
    (*thread)->setCallback(this);
    post([this, previewId, profile, thread] {
        VqCameraThread &camera = **thread;
        camera.startPreview(previewId, profile);
        // Looks every 20 ms. isRunning is part of the test because a thread that ends early might
        // never report its set-up as finished, and the job would wait forever.
        while (!camera.isInitFinished() && camera.isRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!camera.isSuccess()) {
            thread->reset();
            return;
        }
        std::lock_guard<std::mutex> guard(m_cameraLock);
        m_cameras[previewId] = std::move(*thread);
    });
    return previewId;
}

void VqMediaSdkPrivate::stopLocaleCamera(const std::string &previewId)
{
    post([this, previewId] {
        // Taken out under the lock, stopped after it is released: waiting for the thread must not
        // block others that need the map.
        std::unique_ptr<VqCameraThread> camera;
        {
            std::lock_guard<std::mutex> guard(m_cameraLock);
            auto it = m_cameras.find(previewId);
            if (it == m_cameras.end())
                return;
            camera = std::move(it->second);
            m_cameras.erase(it);
        }
        camera->stopAndWait();
    });
}

// ---- the stream threads' reports ----

void VqMediaSdkPrivate::yuvData(const std::string &id, unsigned char *data, int length, int width, int height)
{
    broadcast([&](VqMediaListener &listener) { listener.onYuvData(id, data, length, width, height); });
    m_statistics.countFrame(id);
    m_statistics.frameSize(id, width, height);
}

void VqMediaSdkPrivate::mediaDisconnect(const std::string &id)
{
    broadcast([&](VqMediaListener &listener) { listener.mediaDisconnect(id); });
}

void VqMediaSdkPrivate::mediaConnect(const std::string &id)
{
    broadcast([&](VqMediaListener &listener) { listener.mediaConnect(id); });
}

void VqMediaSdkPrivate::mediaInfo(const std::string &id, const std::string &text)
{
    broadcast([&](VqMediaListener &listener) { listener.mediaInfo(id, text); });
}

void VqMediaSdkPrivate::mediaError(const std::string &id, const std::string &text)
{
    broadcast([&](VqMediaListener &listener) { listener.mediaError(id, text); });
}

// The publication moved to another server: its players reconnect.
void VqMediaSdkPrivate::mediaReconnect(const std::string &id, const std::string &text)
{
    std::cout << "mediaReconnect:" << text << std::endl;
    m_signalling.sendBroadcastRpc(id, 1033, 0);
}

void VqMediaSdkPrivate::mediaStatus(const std::string &id, int packets, int lossPercent, int kbps, int connected)
{
    broadcast([&](VqMediaListener &listener) {
        listener.mediaStatus(id, unsigned(packets), unsigned(lossPercent), unsigned(kbps), connected != 0);
    });
    // Only the loss goes into the statistics. id is copied into the job, since the reference may
    // not outlive this call.
    postQuietly([this, id, lossPercent] { m_statistics.loss(id, lossPercent); });
}

void VqMediaSdkPrivate::mediaRemoteVolumeLevel(const std::string &id, int level)
{
    broadcast([&](VqMediaListener &listener) { listener.mediaRemoteVolumeLevel(id, unsigned(level)); });
    postQuietly([this, id, level] { m_statistics.volume(id, level); });
}

void VqMediaSdkPrivate::mediaFrameSize(const std::string &id, int width, int height, int)
{
    {
        // Ids not in the start list are ignored. The lock covers just the search and is free again
        // before the statistics are touched.
        std::lock_guard<std::mutex> guard(m_startListLock);
        if (std::find(m_startList.begin(), m_startList.end(), id) == m_startList.end())
            return;
    }
    m_statistics.frameSize(id, width, height);
}

// ---- the media log and the engine's trace ----

void VqMediaSdkPrivate::log(int level, const std::string &file, int line, const std::string &function,
                            const std::string &text)
{
    // All values are copied into the job, so the thread that logs goes on without waiting for the
    // listeners.
    postQuietly([this, level, file, line, function, text] {
        broadcast([&](VqMediaListener &listener) { listener.mediaLog(level, file, line, function, text); });
    });
}

void VqMediaSdkPrivate::setSdkLog()
{
    // exchange lets one caller through, so the callback is set once; the destructor reads the same
    // flag to know whether to take it back.
    if (m_traceSet.exchange(true))
        return;
    AveEngine &engine = m_helper.engine();
    engine.AveSetTraceFilter(4);
    const int result = engine.AveSetTraceCallback(&m_traceSink);
    logLine(__LINE__, __func__, "AveSetTraceCallback" + std::to_string(result));
}

// Never blocks the engine: the line is copied and handled on the worker.
void VqMediaSdkPrivate::TraceSink::OnAveTrace(int level, const char *text, int length)
{
    // Null text or a length of 0 or less gives an empty line. With the length given, the text
    // needs no terminator.
    std::string line = text && length > 0 ? std::string(text, size_t(length)) : std::string();
    m_owner.postQuietly([owner = &m_owner, level, line] { owner->traceLine(level, line); });
}

void VqMediaSdkPrivate::traceLine(int level, const std::string &text)
{
    Json::Value entry(Json::objectValue);
    entry["level"] = level;
    entry["msg"] = text;
    m_log.logInfo(kEngineTrace, jsonToText(entry), false);
    broadcast([&](VqMediaListener &listener) { listener.mediaSdkLog(level, text); });
}

// ---- the media servers ----

void VqMediaSdkPrivate::mediaSpeedFinished(int loss, int rtt)
{
    broadcast([&](VqMediaListener &listener) { listener.mediaSpeedFinished(loss, rtt); });
}

void VqMediaSdkPrivate::serversRefreshed()
{
    // Posted, so the caller does not wait for the publish and play locks.
    postQuietly([this] { reconnectAll(); });
}

void VqMediaSdkPrivate::reconnectAll()
{
    {
        std::lock_guard<std::mutex> guard(m_publishLock);
        for (auto &entry : m_publishes)
            entry.second->requestReconnect();
    }
    std::lock_guard<std::mutex> guard(m_playLock);
    for (auto &entry : m_plays)
        entry.second->reconnetPlay();
}

// ---- relays and recording ----

void VqMediaSdkPrivate::startRtmp(const std::string &streamId, const std::string &extraJson)
{
    m_signalling.startRtmp(streamId, extraJson);
}

void VqMediaSdkPrivate::updateRtmp(const std::string &streamId, const std::string &extraJson)
{
    m_signalling.updateRtmp(streamId, extraJson);
}

void VqMediaSdkPrivate::stopRtmp(const std::string &streamId)
{
    m_signalling.stopRtmp(streamId);
}

void VqMediaSdkPrivate::recordSwitch(const std::string &mediaId, int types, const char *label)
{
    std::string customUrl;
    {
        // Copied under the lock, which is released before the request; a change made later counts
        // for later requests only.
        std::lock_guard<std::mutex> guard(m_valuesLock);
        customUrl = m_customRecordUrl;
    }
    m_recordSwitch.request(mediaId, types, customUrl, label);
}

void VqMediaSdkPrivate::startRecorde(const std::string &mediaId)
{
    recordSwitch(mediaId, 1, "startRecorde");
}

void VqMediaSdkPrivate::stopRecorde(const std::string &mediaId)
{
    recordSwitch(mediaId, 2, "stopRecorde");
}

void VqMediaSdkPrivate::reapThreads()
{
    std::vector<std::unique_ptr<VqThread>> ended;
    {
        // Swapped out so that the lock is free during the waits. Must not run on a thread in the
        // list, which would wait for itself.
        std::lock_guard<std::mutex> guard(m_endedLock);
        ended.swap(m_ended);
    }
    for (auto &thread : ended)
        thread->waitForEnd();
}

} // namespace zorvi
