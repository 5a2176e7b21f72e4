// Local publications: their media ids, their threads, their announcement to
// the room, their run-time changes and their end.
#include "vqmediasdkprivate.h"

#include "mediasignalling.h"
#include "sdkconfig.h"
#include "servergroups.h"
#include "services/diagnosticslog.h"
#include "util/sdkjson.h"
#include "vqmediahelper.h"
#include "vqstreamthreads.h"

#include "vqmediasdk/medialistener.h"
#include "vqmediasdk/receiptlistener.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace zorvi {

namespace {

// Carries local publications from the wait for media ids to their withdrawal from the room.
// startPublish puts a thread in m_publishes and starts it; its result comes back through
// mediaSuccess, which announces the stream to the room, or through mediaFailed. Listeners hear of
// a publication's success only once the room's answer reaches announced. stopPublishTask takes
// down the thread, the own stream record and a pending announcement. Each table has its own mutex;
// where they nest here, m_publishLock is taken first and m_endedLock last.
constexpr unsigned kStreamFailed = 641;
// The code listeners get when the room turns an announcement down; mediaFailed passes on the code
// it was given instead.
constexpr int kRoomRefused = 1006;

} // namespace

// Runs the call under m_publishLock, so the publication cannot leave the table meanwhile. The call
// must not take that lock again: the mutex is not recursive. An unknown id skips the call
// silently, so callers that need to know set a flag inside it.
template<typename F> void VqMediaSdkPrivate::onPublishThread(const std::string &mediaId, F &&call)
{
    std::lock_guard<std::mutex> guard(m_publishLock);
    auto it = m_publishes.find(mediaId);
    if (it != m_publishes.end())
        call(*it->second);
}

// A snapshot that does not wait; startPublish does its own waiting for ids.
bool VqMediaSdkPrivate::isCanPublish()
{
    return m_helper.servers().idSize() != 0;
}

// Polls, blocking the caller, until the servers have an id. The ids are looked at before the
// deadline, so ids already present succeed even with a wait of 0. The last sleep may overrun the
// limit: with a wait of 1000 ms and a poll of 300 ms, the looks come at about 0, 300, 600, 900 and
// 1200 ms, and the last one gives up.
bool VqMediaSdkPrivate::waitForMediaIds(const char *function)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_config.mediaIdWaitMs);
    while (m_helper.servers().idSize() == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            logLine(__LINE__, function, "no media id came within " + std::to_string(m_config.mediaIdWaitMs) + " ms");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(m_config.mediaIdPollMs));
    }
    return true;
}

// Joins the pair from the servers with an underscore, so 7 and 8 give "7_8". Blocks like
// waitForMediaIds and returns an empty string when no id came in time.
std::string VqMediaSdkPrivate::getMediaId()
{
    if (!waitForMediaIds(__func__))
        return std::string();
    const std::pair<uint32_t, uint32_t> ids = m_helper.servers().getId();
    return std::to_string(ids.first) + "_" + std::to_string(ids.second);
}

// Works on the caller's thread rather than through post, because the id has to be returned; it can
// therefore block for the whole id wait. An empty string means that no id came and nothing was
// entered in the tables. A returned id only says that the thread was started: the outcome follows
// through the listeners.
std::string VqMediaSdkPrivate::startPublish(const VqMediaProfile &profile)
{
    closeMicTest();
    VqMediaProfile publish = profile;
    logLine(__LINE__, __func__, "start publish");
    if (!waitForMediaIds(__func__))
        return std::string();
    const std::pair<uint32_t, uint32_t> ids = m_helper.servers().getId();
    // Each test excludes only the opposite kind: audio alone gets just the first id, video alone
    // just the second, and a profile that is neither gets both. The media id is read after this,
    // once the new ids are in the profile.
    if (publish.mediaType() != MEDIA_VIDEO)
        publish.setLocaleAid(ids.first);
    if (publish.mediaType() != MEDIA_AUDIO)
        publish.setLocaleVid(ids.second);
    const std::string mediaId = publish.getMediaId();
    {
        // Plays write the same value in playTask, so it holds the device of whichever started
        // last.
        std::lock_guard<std::mutex> guard(m_valuesLock);
        m_currentSoundId = publish.soundInfo().deviceUuid();
    }
    logLine(__LINE__, __func__, "start publish111");

    std::unique_ptr<VqPublishStream> made = m_threads.makePublishThread();
    VqPublishStream *thread = made.get();
    thread->setCallback(this);
    // In the table before it runs, so that its first report finds it.
    {
        std::lock_guard<std::mutex> guard(m_publishLock);
        m_publishes[mediaId] = std::move(made);
    }
    {
        std::lock_guard<std::mutex> guard(m_startListLock);
        m_startList.push_back(mediaId);
    }
    // Only a publication that carries sound may replace this id; a video one leaves the earlier
    // audio id in place.
    if (publish.mediaType() != MEDIA_VIDEO) {
        std::lock_guard<std::mutex> guard(m_valuesLock);
        m_audioMediaId = mediaId;
    }
    // Started with no lock held, since the thread's report goes to mediaSuccess or mediaFailed,
    // and both take m_publishLock.
    thread->startWithProfile(publish);
    return mediaId;
}

void VqMediaSdkPrivate::stopPublish(const std::string &mediaId)
{
    logLine(__LINE__, __func__, "stopPublish:" + mediaId);
    post([this, mediaId] { stopPublishTask(mediaId); });
}

// Also a publication the room has not confirmed yet: it stops now, and the
// room's later confirmation withdraws it again.
void VqMediaSdkPrivate::stopPublishTask(const std::string &mediaId)
{
    VqPublishStream *thread = nullptr;
    VqMediaProfile profile;
    {
        std::lock_guard<std::mutex> guard(m_publishLock);
        auto it = m_publishes.find(mediaId);
        if (it == m_publishes.end())
            return;
        // The bare pointer outlives the lock: a failure reported meanwhile moves the object to
        // m_ended instead of deleting it, and the deletion is queued for the worker.
        thread = it->second.get();
        profile = thread->profile();
    }
    logLine(__LINE__, __func__, "find id start stop:" + mediaId);
    // The mute belongs to the microphone, so the end of a video-only publication leaves it alone.
    if (profile.mediaType() != MEDIA_VIDEO) {
        m_micMuted = false;
        m_helper.postSystemMicMute(false);
    }
    {
        std::lock_guard<std::mutex> guard(m_startListLock);
        m_startList.remove(mediaId);
    }
    // Without the publish lock: the thread may still report its first result.
    thread->stop();
    thread->waitForEnd();
    std::unique_ptr<VqPublishStream> ended;
    {
        // Looked up again because mediaFailed may have taken the entry during the wait. The
        // pointer comparison keeps another thread under the same id from being removed by mistake.
        std::lock_guard<std::mutex> guard(m_publishLock);
        auto it = m_publishes.find(mediaId);
        if (it != m_publishes.end() && it->second.get() == thread) {
            ended = std::move(it->second);
            m_publishes.erase(it);
        }
    }
    ended.reset();

    // A copy, so that the room can still be told after the record is erased.
    Stream stream;
    bool inRoom = false;
    {
        std::lock_guard<std::mutex> guard(m_ownStreamLock);
        auto it = m_ownStreams.find(mediaId);
        if (it != m_ownStreams.end()) {
            stream = it->second;
            inRoom = true;
            m_ownStreams.erase(it);
        }
    }
    {
        // While the room's answer is outstanding, the withdrawal is left to announced, which sees
        // the mark and withdraws only if the room accepted. Clearing inRoom keeps this task from
        // withdrawing the stream as well.
        std::lock_guard<std::mutex> guard(m_announceLock);
        auto it = m_announcements.find(mediaId);
        if (it != m_announcements.end()) {
            it->second.withdrawn = true;
            inRoom = false;
        }
    }
    broadcast([&](VqMediaListener &listener) { listener.onStreamDestory(mediaId); });
    if (inRoom)
        m_signalling.stopPublishStream(stream, nullptr);
}

// Takes results for ids outside m_publishes too, such as plays: those are reported at once and
// ticked off the announced list. For a publication, success here only means that the media runs,
// so the listeners wait for the room's answer.
void VqMediaSdkPrivate::mediaSuccess(const std::string &id)
{
    std::lock_guard<std::mutex> guard(m_publishLock);
    auto it = m_publishes.find(id);
    if (it == m_publishes.end()) {
        broadcast([&](VqMediaListener &listener) { listener.onStreamResult(id, true, "", 0); });
        leaveAnnounced(id);
        return;
    }
    Stream stream(m_signalling.getSelfUser());
    stream.setStreamInfo(it->second->streamInfo());
    {
        // Stored under the stream's own id, while the announcement below is stored under the
        // reported one. stopPublishTask looks up both with the media id, so the two must be equal.
        std::lock_guard<std::mutex> ownGuard(m_ownStreamLock);
        m_ownStreams[stream.getStreamId()] = stream;
    }
    ReceiptListener *receipt = nullptr;
    {
        std::lock_guard<std::mutex> announceGuard(m_announceLock);
        Announcement &announcement = m_announcements[id];
        announcement.receipt = std::make_unique<AnnounceReceipt>(*this, id);
        announcement.stream = stream;
        announcement.withdrawn = false;
        receipt = announcement.receipt.get();
    }
    // The room may answer at once, on this thread.
    m_signalling.publishOwnStream(stream, receipt);
}

// The receipt stays alive until the object goes: the signalling SDK may
// still be inside it when this returns.
void VqMediaSdkPrivate::announced(std::string mediaId, bool ok, const std::string &message)
{
    // Receives only the stream and the mark; the receipt itself moves to m_spentReceipts. As the
    // entry is erased, a second answer for the same id finds nothing and is dropped.
    Announcement announcement;
    {
        std::lock_guard<std::mutex> guard(m_announceLock);
        auto it = m_announcements.find(mediaId);
        if (it == m_announcements.end())
            return;
        announcement.stream = it->second.stream;
        announcement.withdrawn = it->second.withdrawn;
        std::lock_guard<std::mutex> spentGuard(m_endedLock);
        m_spentReceipts.push_back(std::move(it->second.receipt));
        m_announcements.erase(it);
    }
    if (announcement.withdrawn) {
        logLine(__LINE__, __func__, "stopped before the room answered: " + mediaId);
        // A refused stream never entered the room, so only an accepted one has to be taken back.
        if (ok)
            m_signalling.stopPublishStream(announcement.stream, nullptr);
        return;
    }
    if (ok) {
        broadcast([&](VqMediaListener &listener) { listener.onStreamResult(mediaId, true, "", 0); });
        return;
    }
    broadcast([&](VqMediaListener &listener) { listener.onStreamResult(mediaId, false, message, kRoomRefused); });
    // Queued, not called: the answer can arrive inside mediaSuccess, which holds m_publishLock,
    // and stopPublishTask takes that lock and waits for the thread to end.
    postQuietly([this, mediaId] { stopPublishTask(mediaId); });
}

// The thread is deleted on the worker once it has ended; the id is gone at
// once.
void VqMediaSdkPrivate::mediaFailed(const std::string &id, const std::string &message, int code)
{
    std::unique_ptr<VqPublishStream> failed;
    {
        std::lock_guard<std::mutex> guard(m_publishLock);
        auto it = m_publishes.find(id);
        if (it != m_publishes.end()) {
            failed = std::move(it->second);
            m_publishes.erase(it);
        }
    }
    // Empty for an id that is no publication, such as a play that got no media id; such a failure
    // is only logged and reported.
    if (failed) {
        {
            std::lock_guard<std::mutex> guard(m_startListLock);
            m_startList.remove(id);
        }
        {
            // Handed over before reapThreads is queued, so that the task finds it there.
            std::lock_guard<std::mutex> guard(m_endedLock);
            m_ended.push_back(std::move(failed));
        }
        postQuietly([this] { reapThreads(); });
    }
    Json::Value entry(Json::objectValue);
    entry["id"] = id;
    entry["error"] = message;
    entry["code"] = code;
    m_log.logError(kStreamFailed, jsonToText(entry));
    // The result first: the list is done only once every result is out.
    broadcast([&](VqMediaListener &listener) { listener.onStreamResult(id, false, message, code); });
    leaveAnnounced(id);
}

// Ticks a stream off the list that onStreamList stored, whether it succeeded or failed. With A and
// B listed, the result of A leaves B and stays quiet; the result of B empties the list and
// onStreamAll goes out. Later results meet an empty list and return, so the call is not repeated
// until a new list arrives.
void VqMediaSdkPrivate::leaveAnnounced(const std::string &id)
{
    bool emptied = false;
    {
        std::lock_guard<std::mutex> guard(m_announcedListLock);
        if (m_announcedList.empty())
            return;
        auto it = std::find_if(m_announcedList.begin(), m_announcedList.end(),
                               [&id](const Stream &stream) { return stream.getStreamId() == id; });
        if (it == m_announcedList.end())
            return;
        m_announcedList.erase(it);
        emptied = m_announcedList.empty();
    }
    // Sent after the lock is released, which a listener's reaction may need again.
    if (emptied)
        broadcast([](VqMediaListener &listener) { listener.onStreamAll(); });
}

// Covers camera previews as well. An entry in m_publishes decides alone, even when its thread no
// longer runs; the previews are asked only if there is none.
bool VqMediaSdkPrivate::isPublishing(const std::string &id)
{
    {
        std::lock_guard<std::mutex> guard(m_publishLock);
        auto it = m_publishes.find(id);
        if (it != m_publishes.end())
            return it->second->isRunning();
    }
    std::lock_guard<std::mutex> guard(m_cameraLock);
    auto it = m_cameras.find(id);
    return it != m_cameras.end() && it->second->isRunning();
}

bool VqMediaSdkPrivate::isVideoSend(const std::string &mediaId)
{
    bool send = false;
    onPublishThread(mediaId, [&](VqPublishStream &thread) { send = thread.isVideoSend(); });
    return send;
}

// Like the other queued changes below, it looks the publication up when the task runs, so a change
// for one that has ended by then is dropped.
void VqMediaSdkPrivate::changeCamera(const std::string &mediaId, const VqDeviceInfo &device)
{
    post([this, mediaId, device] {
        onPublishThread(mediaId, [&](VqPublishStream &thread) { thread.changeCamera(device); });
    });
}

void VqMediaSdkPrivate::reconfigPublishVideo(const std::string &mediaId, const VqMediaProfile &profile)
{
    post([this, mediaId, profile] {
        onPublishThread(mediaId, [&](VqPublishStream &thread) { thread.reconfig(profile); });
    });
}

// Not queued like the other changes: the frame belongs to the caller, and a task could run after
// the buffer is gone. Frames for unknown ids are not counted.
void VqMediaSdkPrivate::setYuvData(const std::string &mediaId, unsigned char *data, int width, int height)
{
    bool known = false;
    onPublishThread(mediaId, [&](VqPublishStream &thread) {
        thread.setYuvData(data, width, height);
        known = true;
    });
    if (known)
        m_statistics.countFrame(mediaId);
}

// Own publications win over the room's record of the same id. An unknown id gives a default
// Stream, not an error.
Stream VqMediaSdkPrivate::getStreamInfo(const std::string &streamId)
{
    {
        std::lock_guard<std::mutex> guard(m_ownStreamLock);
        auto it = m_ownStreams.find(streamId);
        if (it != m_ownStreams.end())
            return it->second;
    }
    std::lock_guard<std::mutex> guard(m_roomStreamLock);
    auto it = m_roomStreams.find(streamId);
    return it == m_roomStreams.end() ? Stream() : it->second;
}

// The relay address on the publication's own server, matched by its exact
// host; the first address when none is on it.
std::string VqMediaSdkPrivate::getPublishRtmp(const std::string &mediaId)
{
    std::string server;
    bool known = false;
    onPublishThread(mediaId, [&](VqPublishStream &thread) {
        server = thread.serverAddress();
        known = true;
    });
    if (!known)
        return std::string();
    const std::list<std::string> live = m_helper.servers().liveServers();
    if (live.empty())
        return std::string();
    // Without a colon, find returns npos and substr keeps the whole text: "hostA:1935" and "hostA"
    // both give "hostA".
    const std::string host = server.substr(0, server.find(':'));
    auto it = std::find_if(live.begin(), live.end(),
                           [&host](const std::string &address) { return rtmpHost(address) == host; });
    return (it == live.end() ? live.front() : *it) + "/" + mediaId;
}

// Both outputs stay untouched when the id is unknown or there is no live server, so callers should
// set them beforehand. The first address is taken without matching the publication's host.
void VqMediaSdkPrivate::getPublishRtmpAddr(std::string &server, std::string &stream, const std::string &mediaId)
{
    bool known = false;
    onPublishThread(mediaId, [&](VqPublishStream &) { known = true; });
    if (!known)
        return;
    const std::list<std::string> live = m_helper.servers().liveServers();
    if (live.empty())
        return;
    server = live.front();
    stream = mediaId;
}

void VqMediaSdkPrivate::setSendAudio(const std::string &mediaId, bool send)
{
    post([this, mediaId, send] {
        onPublishThread(mediaId, [&](VqPublishStream &thread) { thread.setSendAudio(send); });
    });
}

void VqMediaSdkPrivate::setSendVideo(const std::string &mediaId, bool send)
{
    post([this, mediaId, send] {
        onPublishThread(mediaId, [&](VqPublishStream &thread) { thread.setSendVideo(send); });
    });
}

void VqMediaSdkPrivate::setMicMute(const std::string &mediaId, bool mute, bool system)
{
    // Set before the task is queued, so readers see the new state at once, even if no publication
    // has this id.
    m_micMuted = mute;
    post([this, mediaId, mute, system] {
        onPublishThread(mediaId, [&](VqPublishStream &thread) { thread.setMicMute(mute); });
        if (system)
            m_helper.postSystemMicMute(mute);
    });
}

void VqMediaSdkPrivate::setPcmCapture(const std::string &mediaId, bool external)
{
    post([this, mediaId, external] {
        onPublishThread(mediaId, [&](VqPublishStream &thread) { thread.setPcmCapture(external); });
        // Applies to the helper as a whole, also when the id is unknown.
        m_helper.setExternalAudioInput(external);
    });
}

void VqMediaSdkPrivate::setPublishCaputrueSound(const std::string &mediaId, bool capture)
{
    post([this, mediaId, capture] {
        onPublishThread(mediaId, [&](VqPublishStream &thread) { thread.setPublishCaputrueSound(capture); });
    });
}

} // namespace zorvi
