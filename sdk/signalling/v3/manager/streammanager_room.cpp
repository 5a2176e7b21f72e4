// The stream manager's list of the room's streams and what the server, the
// join and the user manager tell it.
#include "v3/manager/streammanager.h"

#include "sdkruntime.h"
#include "v3/entity/streambean.h"
#include "v3/listener/usermanagerlistener.h"

namespace zorvi {

namespace {

const char *const streammanagerRoomLog = "streammanager";

} // namespace

std::list<Stream> StreamManager::getStreams()
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_streams;
}

void StreamManager::putStream(const Stream &stream)
{
    std::lock_guard<std::mutex> guard(m_stateLock);
    const std::string streamId = stream.getStreamId();
    for (auto it = m_streams.begin(); it != m_streams.end(); ++it) {
        if (it->getStreamId() == streamId) {
            m_streams.erase(it);
            break;
        }
    }
    m_streams.push_back(stream);
}

// A left room is not joined again: nothing will publish what waited for it.
void StreamManager::clearStreams()
{
    onSecretStreamClear();
    failWaiting([](const std::string &) { return true; });
}

void StreamManager::onSecretStreamClear()
{
    std::lock_guard<std::mutex> parked(m_parkedLock);
    std::lock_guard<std::mutex> state(m_stateLock);
    m_parked.clear();
    m_streams.clear();
    m_published.clear();
    m_relays.clear();
}

// The room is joined again once the session is back, and the facade then
// publishes its streams again: that answers the publishes waiting for the
// session, which are kept.
void StreamManager::onSecretReconnect()
{
    onSecretStreamClear();
}

void StreamManager::addListener(StreamListener *listener)
{
    Manager<StreamListener *>::addListener(listener);
}

void StreamManager::removeListener(StreamListener *listener)
{
    Manager<StreamListener *>::removeListener(listener);
}

void StreamManager::clearListeners()
{
    Manager<StreamListener *>::clearListeners();
}

void StreamManager::postNotice(std::function<void(StreamListener *)> notice)
{
    try {
        pool()->post(m_work.track([this, notice = std::move(notice)] { notify(notice); }));
    } catch (const std::exception &) {
        // The manager is going away; so are its listeners' notices.
    }
}

void StreamManager::postCreated(const Stream &stream)
{
    postNotice([stream](StreamListener *listener) { listener->onStreamCreated(stream); });
}

// Streams of an owner not yet known wait for the owner's record; the first
// of them asks the user manager to fetch it. The owner is looked for under
// the lock its arrival takes too, so an owner that arrives meanwhile finds
// the stream waiting.
void StreamManager::onSecretStreamCreate(const StreamBean &bean)
{
    Stream stream = bean.toStream();
    UserManagerListener *users = m_registry.userCalls;
    {
        std::lock_guard<std::mutex> guard(m_parkedLock);
        if (users && users->hasUser(bean.session_id)) {
            stream = users->getUser(bean.session_id);
            putStream(stream);
            postCreated(stream);
            return;
        }
        std::vector<Stream> &waiting = m_parked[bean.user_id];
        waiting.push_back(std::move(stream));
        if (waiting.size() > 1 || !users)
            return;
    }
    users->getNetUser(bean.session_id);
}

void StreamManager::onGetUser(const User &user)
{
    std::lock_guard<std::mutex> guard(m_parkedLock);
    const auto found = m_parked.find(user.userId());
    if (found == m_parked.end())
        return;
    std::vector<Stream> streams = std::move(found->second);
    m_parked.erase(found);
    for (Stream &stream : streams) {
        stream = user;
        putStream(stream);
        postCreated(stream);
    }
}

// Every listed stream with the destroyed one's stream id goes; the listeners
// hear of the destroyed stream even when none was listed (an empty record).
void StreamManager::onSecretStreamDestory(const StreamBean &bean)
{
    Stream found;
    bool listed = false;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        for (const Stream &stream : m_streams) {
            if (stream.getStatus_id() == bean.status_id) {
                found = stream;
                listed = true;
                break;
            }
        }
        if (listed) {
            const std::string streamId = found.getStreamId();
            m_streams.remove_if([&streamId](const Stream &stream) { return stream.getStreamId() == streamId; });
        }
    }
    logLine(streammanagerRoomLog, __LINE__, "zorvi::StreamManager::onSecretStreamDestory",
            "stream destory:" + bean.status_id + found.getStatus_id());
    postNotice([found](StreamListener *listener) { listener->onStreamDestroyed(found); });
}

void StreamManager::onSecretStreamChanged(const Stream &stream)
{
    putStream(stream);
    notify([&stream](StreamListener *listener) { listener->onStreamChanged(stream); });
}

// The join's streams as the reply gives them; the list itself fills as
// their owners are known.
void StreamManager::onSecretStreamList(const std::list<StreamBean> &beans)
{
    std::list<Stream> streams;
    for (const StreamBean &bean : beans)
        streams.push_back(bean.toStream());
    notify([&streams](StreamListener *listener) { listener->onStreamList(streams); });
}

} // namespace zorvi
