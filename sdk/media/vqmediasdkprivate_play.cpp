// Plays of the room's streams, and the room's streams themselves.
#include "vqmediasdkprivate.h"

#include "sdkconfig.h"
#include "vqmediahelper.h"
#include "vqstreamthreads.h"

#include "vqmediasdk/medialistener.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

namespace zorvi {

namespace {

constexpr int kPlayNoMediaId = 2003;

void waitForFirstAttempt(const VqThread &thread)
{
    while (!thread.isInitFinished() && thread.isRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace

void VqMediaSdkPrivate::startPlay(const std::string &streamId, const VqMediaProfile &profile)
{
    post([this, streamId, profile] { playTask(streamId, profile); });
}

void VqMediaSdkPrivate::playTask(const std::string &streamId, const VqMediaProfile &profile)
{
    closeSoundTest();
    Stream stream;
    {
        std::lock_guard<std::mutex> guard(m_roomStreamLock);
        auto it = m_roomStreams.find(streamId);
        if (it == m_roomStreams.end())
            return;
        stream = it->second;
    }
    {
        std::lock_guard<std::mutex> guard(m_playLock);
        auto it = m_plays.find(streamId);
        if (it != m_plays.end()) {
            logLine(__LINE__, __func__, "find play id ,reconnect" + streamId);
            it->second->reconnetPlay();
            return;
        }
    }
    logLine(__LINE__, __func__, "m_playIdSm");
    std::multimap<std::string, std::string>::iterator userEntry;
    {
        std::lock_guard<std::mutex> guard(m_playUserLock);
        userEntry = m_playIdSm.emplace(stream.userId(), streamId);
    }
    logLine(__LINE__, __func__, "m_playIdSm");

    VqMediaProfile play;
    if (!m_helper.makePlayProfile(stream, profile, m_config.mediaIdWaitMs, play)) {
        logLine(__LINE__, __func__, "no media id for the play of " + streamId);
        {
            std::lock_guard<std::mutex> guard(m_playUserLock);
            m_playIdSm.erase(userEntry);
        }
        mediaFailed(streamId, "connect meida server failed", kPlayNoMediaId);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_valuesLock);
        m_currentSoundId = play.soundInfo().deviceUuid();
    }
    std::unique_ptr<VqPlayStream> made = m_threads.makePlayThread();
    VqPlayStream *thread = made.get();
    thread->setCallback(this);
    {
        std::lock_guard<std::mutex> guard(m_playLock);
        m_plays[streamId] = std::move(made);
    }
    logLine(__LINE__, __func__, "start play:" + streamId);
    thread->startWithProfile(play);
    waitForFirstAttempt(*thread);
    if (thread->isSuccess())
        return;
    // Out of the table at once; deleted once it has ended.
    std::unique_ptr<VqPlayStream> failed;
    {
        std::lock_guard<std::mutex> guard(m_playLock);
        auto it = m_plays.find(streamId);
        if (it != m_plays.end() && it->second.get() == thread) {
            failed = std::move(it->second);
            m_plays.erase(it);
        }
    }
    if (failed)
        failed->stopAndWait();
}

void VqMediaSdkPrivate::stopPlay(const std::string &streamId)
{
    post([this, streamId] { stopPlayTask(streamId); });
}

void VqMediaSdkPrivate::stopPlayTask(const std::string &streamId)
{
    std::unique_ptr<VqPlayStream> thread;
    {
        std::lock_guard<std::mutex> guard(m_playLock);
        auto it = m_plays.find(streamId);
        if (it == m_plays.end())
            return;
        thread = std::move(it->second);
        m_plays.erase(it);
    }
    thread->stopAndWait();
    thread.reset();
    broadcast([&](VqMediaListener &listener) { listener.onStreamDestory(streamId); });
}

void VqMediaSdkPrivate::stopAllPlay()
{
    m_stopAll = false;
    post([this] { stopAllTask(); });
}

void VqMediaSdkPrivate::stopAllTask()
{
    std::map<std::string, std::unique_ptr<VqPlayStream>> plays;
    {
        std::lock_guard<std::mutex> guard(m_playLock);
        m_stopAll = m_plays.empty();
        plays.swap(m_plays);
    }
    for (auto &entry : plays) {
        if (entry.second)
            entry.second->stop();
    }
    for (auto &entry : plays) {
        if (entry.second)
            entry.second->waitForEnd();
    }
    plays.clear();
    m_stopAll = true;
}

bool VqMediaSdkPrivate::isStopAllFinished()
{
    std::lock_guard<std::mutex> guard(m_playLock);
    return m_plays.empty();
}

bool VqMediaSdkPrivate::isPlaying(const std::string &streamId)
{
    std::lock_guard<std::mutex> guard(m_playLock);
    auto it = m_plays.find(streamId);
    return it != m_plays.end() && it->second->isRunning();
}

bool VqMediaSdkPrivate::isPlayingByUserId(const std::string &userId)
{
    logLine(__LINE__, __func__, "m_playIdSm");
    std::string streamId;
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(m_playUserLock);
        auto it = m_playIdSm.find(userId);
        if (it != m_playIdSm.end()) {
            streamId = it->second;
            found = true;
        }
    }
    logLine(__LINE__, __func__, "m_playIdSm");
    return found && isPlaying(streamId);
}

void VqMediaSdkPrivate::enablePlaySound(const std::string &streamId, bool enable)
{
    post([this, streamId, enable] {
        std::lock_guard<std::mutex> guard(m_playLock);
        auto it = m_plays.find(streamId);
        if (it != m_plays.end())
            it->second->enablePlayAudio(enable);
    });
}

// ---- the room's streams ----

void VqMediaSdkPrivate::onStreamCreated(const Stream &stream)
{
    // On the worker, the only one that changes the play table.
    postQuietly([this, stream] {
        const std::string streamId = stream.getStreamId();
        // The publisher is back.
        dropDisconnectTimers(streamId);
        if (confirmPlay(streamId, stream))
            return;
        {
            std::lock_guard<std::mutex> guard(m_roomStreamLock);
            m_roomStreams[streamId] = stream;
        }
        m_work.startThread([this, streamId, stream] {
            broadcast([&](VqMediaListener &listener) { listener.onStreamCreate(streamId, stream); });
        });
    });
}

// A stream announced again while it is played: the play makes sure that
// frames come, and plays it anew from the servers when they do not. False
// when the play is on its way out (whatever ended it took the stream's record
// and queued its stop): the stream is then offered to the host as a new one.
bool VqMediaSdkPrivate::confirmPlay(const std::string &streamId, const Stream &stream)
{
    {
        std::lock_guard<std::mutex> guard(m_playLock);
        auto it = m_plays.find(streamId);
        if (it == m_plays.end())
            return false;
        if (it->second->isRunning())
            it->second->getPlayExist();
    }
    std::lock_guard<std::mutex> guard(m_roomStreamLock);
    auto it = m_roomStreams.find(streamId);
    if (it == m_roomStreams.end())
        return false;
    it->second = stream;
    return true;
}

void VqMediaSdkPrivate::onStreamList(const std::list<Stream> &streams)
{
    {
        std::lock_guard<std::mutex> guard(m_announcedListLock);
        m_announcedList = streams;
    }
    std::lock_guard<std::mutex> guard(m_playLock);
    for (auto &entry : m_plays) {
        const bool listed = std::any_of(streams.begin(), streams.end(),
                                        [&entry](const Stream &stream) { return stream.getStreamId() == entry.first; });
        if (!listed)
            entry.second->getPublishExist();
    }
}

// The thread is done; the room's record, its publisher's timer and the play
// go. The timer goes also for a stream the room no longer lists, or it would
// look for the play every period for good; it goes on a thread of its own,
// since this may be its own tick.
void VqMediaSdkPrivate::mediaPlayQuit(const std::string &id)
{
    std::cout << "mediaPlayQuit:" << id << std::endl;
    m_work.startThread([this, id] { dropDisconnectTimers(id); });
    std::lock_guard<std::mutex> guard(m_roomStreamLock);
    auto it = m_roomStreams.find(id);
    if (it == m_roomStreams.end())
        return;
    logPlayUsers(__LINE__, __func__);
    forgetPlayOfStream(id);
    logPlayUsers(__LINE__, __func__);
    m_roomStreams.erase(it);
    postQuietly([this, id] { stopPlayTask(id); });
}

} // namespace zorvi
