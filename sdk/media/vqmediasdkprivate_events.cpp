// What happens around the streams: members who leave or lose their
// connection, streams that go, the own logout, and a publisher that moved.
#include "vqmediasdkprivate.h"

#include "mediasignalling.h"
#include "sdkconfig.h"
#include "services/diagnosticslog.h"
#include "vqmediahelper.h"

#include "vqmediasdk/medialistener.h"
#include "vqmediasdk/rpc.h"
#include "vqmediasdk/user.h"

#include <iostream>

namespace zorvi {

namespace {

// The remote call a moved publication sends to its players.
constexpr int64_t kPublisherMoved = 1033;

} // namespace

void VqMediaSdkPrivate::logPlayUsers(int line, const char *function)
{
    logLine(line, function, "m_playIdSm");
}

std::vector<std::string> VqMediaSdkPrivate::playsOfUser(const std::string &userId)
{
    std::vector<std::string> streamIds;
    std::lock_guard<std::mutex> guard(m_playUserLock);
    auto range = m_playIdSm.equal_range(userId);
    for (auto it = range.first; it != range.second; ++it)
        streamIds.push_back(it->second);
    return streamIds;
}

void VqMediaSdkPrivate::forgetPlayOfStream(const std::string &streamId)
{
    std::lock_guard<std::mutex> guard(m_playUserLock);
    for (auto it = m_playIdSm.begin(); it != m_playIdSm.end(); ++it) {
        if (it->second == streamId) {
            m_playIdSm.erase(it);
            return;
        }
    }
}

// ---- members ----

void VqMediaSdkPrivate::onUserOut(const User &user)
{
    logPlayUsers(__LINE__, __func__);
    for (const std::string &streamId : playsOfUser(user.userId())) {
        {
            std::lock_guard<std::mutex> guard(m_roomStreamLock);
            m_roomStreams.erase(streamId);
        }
        logLine(__LINE__, __func__, "stop play:" + streamId);
        postQuietly([this, streamId] { stopPlayTask(streamId); });
    }
    {
        std::lock_guard<std::mutex> guard(m_playUserLock);
        m_playIdSm.erase(user.userId());
    }
    logPlayUsers(__LINE__, __func__);
}

// The member may come back: each play is looked at after a while, and again
// after every period, until the stream is announced again or its play ends.
void VqMediaSdkPrivate::onUserDisconnect(const User &user)
{
    logPlayUsers(__LINE__, __func__);
    for (const std::string &streamId : playsOfUser(user.userId())) {
        dropDisconnectTimers(streamId);
        auto timer = std::make_unique<Timer>();
        Timer *started = timer.get();
        {
            std::lock_guard<std::mutex> guard(m_timerLock);
            m_disconnectTimers[streamId] = std::move(timer);
        }
        started->startTimer(m_config.mediaUserDisconnectMs, [this, streamId] { checkDisconnected(streamId); });
    }
    logPlayUsers(__LINE__, __func__);
}

void VqMediaSdkPrivate::checkDisconnected(const std::string &streamId)
{
    {
        std::lock_guard<std::mutex> guard(m_playLock);
        auto it = m_plays.find(streamId);
        if (it != m_plays.end()) {
            it->second->getPublishExist();
            return;
        }
    }
    mediaPlayQuit(streamId);
}

// Waits for a tick that runs; never on a timer's own thread.
void VqMediaSdkPrivate::dropDisconnectTimers(const std::string &streamId)
{
    std::unique_ptr<Timer> timer;
    {
        std::lock_guard<std::mutex> guard(m_timerLock);
        auto it = m_disconnectTimers.find(streamId);
        if (it == m_disconnectTimers.end())
            return;
        timer = std::move(it->second);
        m_disconnectTimers.erase(it);
    }
    timer->expire();
}

void VqMediaSdkPrivate::dropAllDisconnectTimers()
{
    std::map<std::string, std::unique_ptr<Timer>> timers;
    {
        std::lock_guard<std::mutex> guard(m_timerLock);
        timers.swap(m_disconnectTimers);
    }
    for (auto &entry : timers)
        entry.second->expire();
}

// ---- streams ----

void VqMediaSdkPrivate::onStreamDestroyed(const Stream &stream)
{
    const std::string streamId = stream.getStreamId();
    forgetPlayOfStream(streamId);
    logPlayUsers(__LINE__, __func__);
    postQuietly([this, streamId] { stopPlayTask(streamId); });
    postQuietly([this, stream, streamId] {
        std::cout << "onStreamDestroyed " << streamId << " " << stream.getStatus_id() << " " << stream.getStreamInfo()
                  << std::endl;
        std::lock_guard<std::mutex> guard(m_roomStreamLock);
        m_roomStreams.erase(streamId);
    });
}

// ---- the session ----

void VqMediaSdkPrivate::onSessionOff()
{
    logLine(__LINE__, __func__, "onSessionOff");
    onLogout();
}

// Every table but the listeners' empties; every publication, play and
// preview stops.
void VqMediaSdkPrivate::onLogout()
{
    m_micMuted = false;
    m_helper.postSystemMicMute(false);
    {
        std::lock_guard<std::mutex> guard(m_startListLock);
        m_startList.clear();
    }
    postQuietly([this] { withdrawAllPublishes(); });
    m_stopAll = false;
    postQuietly([this] { stopAllTask(); });
    {
        // The signalling SDK may still answer: an answer now withdraws the
        // stream and reports nothing.
        std::lock_guard<std::mutex> guard(m_announceLock);
        for (auto &entry : m_announcements)
            entry.second.withdrawn = true;
    }
    {
        std::lock_guard<std::mutex> guard(m_announcedListLock);
        m_announcedList.clear();
    }
    {
        std::lock_guard<std::mutex> guard(m_roomStreamLock);
        m_roomStreams.clear();
    }
    dropAllDisconnectTimers();
    {
        std::lock_guard<std::mutex> guard(m_playUserLock);
        m_playIdSm.clear();
    }
    {
        std::lock_guard<std::mutex> guard(m_ownStreamLock);
        m_ownStreams.clear();
    }
    postQuietly([this] { stopAllPreviews(); });
    m_log.uploadAllLog();
}

void VqMediaSdkPrivate::withdrawAllPublishes()
{
    std::map<std::string, std::unique_ptr<VqPublishStream>> publishes;
    {
        std::lock_guard<std::mutex> guard(m_publishLock);
        publishes.swap(m_publishes);
    }
    for (auto &entry : publishes) {
        Stream stream(m_signalling.getSelfUser());
        stream.setStreamInfo(entry.second->streamInfo());
        m_signalling.stopPublishStream(stream, nullptr);
        entry.second->stop();
    }
    for (auto &entry : publishes) {
        entry.second->waitForEnd();
        entry.second.reset();
        const std::string &mediaId = entry.first;
        broadcast([&](VqMediaListener &listener) { listener.onStreamDestory(mediaId); });
    }
}

// A preview left running would keep its camera open with nobody to stop it.
void VqMediaSdkPrivate::stopAllPreviews()
{
    std::map<std::string, std::unique_ptr<VqCameraThread>> cameras;
    {
        std::lock_guard<std::mutex> guard(m_cameraLock);
        cameras.swap(m_cameras);
    }
    for (auto &entry : cameras)
        entry.second->stop();
    for (auto &entry : cameras)
        entry.second->waitForEnd();
}

// ---- a publisher that moved ----

// Only the session that publishes the stream may ask its players to
// reconnect: the room's record of the stream names that session (its owner's
// part, not the publisher's own stream info).
void VqMediaSdkPrivate::onRpcReceive(const Rpc &rpc)
{
    if (rpc.getType() != kPublisherMoved)
        return;
    const std::string streamId = rpc.getMessage();
    std::string publisher;
    {
        std::lock_guard<std::mutex> guard(m_roomStreamLock);
        auto it = m_roomStreams.find(streamId);
        if (it != m_roomStreams.end())
            publisher = it->second.getSession_id();
    }
    if (publisher.empty() || publisher != rpc.getSend_session_id()) {
        logLine(__LINE__, __func__,
                "reconnect call for " + streamId + " ignored: session " + rpc.getSend_session_id()
                    + " does not publish it");
        return;
    }
    std::lock_guard<std::mutex> guard(m_playLock);
    auto it = m_plays.find(streamId);
    if (it != m_plays.end() && it->second->isRunning())
        it->second->reconnetPlay();
}

} // namespace zorvi
