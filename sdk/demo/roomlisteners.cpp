/*
 * Takes the SDK's callbacks along three paths. News of members, messages and the link is printed
 * at once on the calling thread. What the host must act on is copied into a task and posted, so
 * HostReactions run on the loop. Frames and sound go into tallies, which decide when a line is
 * due.
 */
#include "roomlisteners.h"

#include "eventlog.h"
#include "hostloop.h"
#include "hostreactions.h"

#include "vqmediasdk/chat.h"
#include "vqmediasdk/pkg.h"
#include "vqmediasdk/rpc.h"
#include "vqmediasdk/vqsignalsdk.h"

using namespace zorvi;

RoomListeners::RoomListeners(EventLog &events, HostLoop &loop, HostReactions &reactions)
    : m_events(events)
    , m_loop(loop)
    , m_reactions(reactions)
{ }

bool RoomListeners::isOwn(const User &user) const
{
    // Compares sessions, not user ids, so the same user in another session counts as another
    // member. Streams are tested by the session they carry.
    return user.getSession_id() == VqSignalSdk::getInstance().getSelfSessionId();
}

void RoomListeners::onUserIn(const User &user)
{
    if (isOwn(user))
        return;
    m_events.event({"member-in", user.userId()});
    // The session id is copied into the task, which may run after this callback has returned and
    // its user is gone.
    m_loop.post([this, session = user.getSession_id()] { m_reactions.peerArrived(session); });
}

void RoomListeners::onUserOut(const User &user)
{
    if (!isOwn(user))
        m_events.event({"member-out", user.userId()});
}

void RoomListeners::onUserDisconnect(const User &user)
{
    if (!isOwn(user))
        m_events.event({"member-lost", user.userId()});
}

void RoomListeners::onStreamCreated(const Stream &stream)
{
    if (isOwn(stream))
        return;
    m_plays.offered(stream.getStreamId());
    m_events.event({"stream-in", stream.getStreamId(), stream.userId()});
}

void RoomListeners::onStreamDestroyed(const Stream &stream)
{
    if (isOwn(stream))
        return;
    m_plays.withdrawn(stream.getStreamId());
    m_events.event({"stream-out", stream.getStreamId()});
}

// A join's list, the first and each one after the connection came back.
void RoomListeners::onStreamList(const std::list<Stream> &streams)
{
    // Own streams are left out of both the set and the printed count. The set replaces the old
    // one, so streams that ended while the connection was down are dropped.
    std::set<std::string> ids;
    for (const Stream &stream : streams) {
        if (!isOwn(stream))
            ids.insert(stream.getStreamId());
    }
    m_plays.listed(ids);
    m_events.event({"stream-list", std::to_string(ids.size())});
}

void RoomListeners::onChatReceive(const Chat &chat)
{
    m_events.event({"chat", chat.userId(), chat.getMessage()});
}

void RoomListeners::onRpcReceive(const Rpc &rpc)
{
    m_events.event({"rpc", rpc.userId(), rpc.getMessage()});
}

// A package names no sender.
void RoomListeners::onPkgReceive(const Pkg &pkg)
{
    m_events.event({"package", pkg.getMessage()});
}

// The SDK finds the server again by itself; the host only says so.
void RoomListeners::onSessionDisconnected()
{
    m_events.event({"link-lost"});
}

void RoomListeners::onSessionConnected()
{
    m_events.event({"link-up"});
}

void RoomListeners::onSessionFailed()
{
    // The time is taken here because the task may wait behind others; the host needs the moment of
    // the failure to tell whether it came before the login was asked for.
    m_loop.post([this, heardAt = std::chrono::steady_clock::now()] { m_reactions.sessionFailed(heardAt); });
}

// One letter short of onStreamCreated: this one prints nothing and passes the id to the host.
void RoomListeners::onStreamCreate(const std::string &streamId, const Stream &)
{
    m_loop.post([this, streamId] { m_reactions.streamOffered(streamId); });
}

void RoomListeners::onStreamResult(const std::string &id, bool ok, const std::string &message, int code)
{
    m_loop.post([this, id, ok, message, code] { m_reactions.streamResult(id, ok, message, code); });
}

void RoomListeners::onYuvData(const std::string &id, unsigned char *, int, int width, int height)
{
    // Each frame renews the stream's time, but a line is printed only when the tally says so, with
    // the size and count it filled in.
    m_plays.frameShown(id);
    std::string size;
    long frames = 0;
    if (m_frames.count(id, width, height, size, frames))
        m_events.event({"frames", id, size, std::to_string(frames)});
}

void RoomListeners::mediaRemoteVolumeLevel(const std::string &id, unsigned level)
{
    if (m_sounds.heard(id, int(level)))
        m_events.event({"sound-in", id});
}

// The engine plays 16 kHz mono; anything else would not be this host's sound.
void RoomListeners::mediaRemotePcm(unsigned char *pcm, int length, int sampleRate, int channels)
{
    // A negative length would turn into a huge size_t below.
    if (sampleRate != 16000 || channels != 1 || length < 0)
        return;
    m_played.add(pcm, size_t(length));
}

void RoomListeners::mediaDisconnect(const std::string &id)
{
    m_loop.post([this, id] { m_reactions.streamLost(id); });
}

// A play that comes back says so again once its sound does.
void RoomListeners::mediaConnect(const std::string &id)
{
    // Done here and not in the posted task, so sound that arrives before the loop gets to the task
    // already counts as new.
    m_sounds.restart(id);
    m_loop.post([this, id] { m_reactions.streamBack(id); });
}
