/*
 * One object stands behind all the SDK's listener interfaces, so the tallies its callbacks fill
 * sit together. Callbacks write them on the SDK's threads, and the host reaches them through the
 * accessors. Requests to the host go the other way, as tasks on its loop.
 */
#pragma once

#include "frametally.h"
#include "playwatch.h"
#include "soundrecording.h"
#include "soundtally.h"
#include "soundtimes.h"

#include "vqmediasdk/chatlistener.h"
#include "vqmediasdk/connectlistener.h"
#include "vqmediasdk/medialistener.h"
#include "vqmediasdk/pkglistener.h"
#include "vqmediasdk/rpclistener.h"
#include "vqmediasdk/streamlistener.h"
#include "vqmediasdk/userlistener.h"

class EventLog;
class HostLoop;
class HostReactions;

// Hears the SDK on its threads: prints what happened as event lines and
// hands what needs an answer to the host's loop. Events of the own session
// are left out.
class RoomListeners : public zorvi::UserListener,
                      public zorvi::StreamListener,
                      public zorvi::ChatListener,
                      public zorvi::RpcListener,
                      public zorvi::PkgListener,
                      public zorvi::ConnectListener,
                      public zorvi::VqMediaListener
{
public:
    // Stores the three references and calls nothing on them.
    RoomListeners(EventLog &events, HostLoop &loop, HostReactions &reactions);

    void onUserIn(const zorvi::User &user) override;
    void onUserOut(const zorvi::User &user) override;
    void onUserDisconnect(const zorvi::User &user) override;
    void onStreamCreated(const zorvi::Stream &stream) override;
    void onStreamDestroyed(const zorvi::Stream &stream) override;
    void onStreamList(const std::list<zorvi::Stream> &streams) override;
    void onChatReceive(const zorvi::Chat &chat) override;
    void onRpcReceive(const zorvi::Rpc &rpc) override;
    void onPkgReceive(const zorvi::Pkg &pkg) override;
    void onSessionDisconnected() override;
    void onSessionConnected() override;
    void onSessionFailed() override;

    void onStreamCreate(const std::string &streamId, const zorvi::Stream &stream) override;
    void onStreamResult(const std::string &id, bool ok, const std::string &message, int code) override;
    void onYuvData(const std::string &id, unsigned char *data, int length, int width, int height) override;
    void mediaRemoteVolumeLevel(const std::string &id, unsigned level) override;
    void mediaRemotePcm(unsigned char *pcm, int length, int sampleRate, int channels) override;
    void mediaDisconnect(const std::string &id) override;
    void mediaConnect(const std::string &id) override;

    // These hand out the live objects, not copies, so callbacks may be writing while a caller
    // reads. plays() is const: a caller can ask what stalled but cannot change what is offered.
    FrameTally &frames() { return m_frames; }
    const PlayWatch &plays() const { return m_plays; }
    SoundTally &sounds() { return m_sounds; }
    SoundRecording &played() { return m_played; }
    // No callback of this class writes it; it is lent by reference, the form in which PcmFeeder
    // takes a SoundTimes.
    SoundTimes &soundTimes() { return m_soundTimes; }

private:
    bool isOwn(const zorvi::User &user) const;

    EventLog &m_events;
    // Posted tasks capture this object, so it must live until the loop has run its last task.
    HostLoop &m_loop;
    HostReactions &m_reactions;
    FrameTally m_frames;
    // Has its own lock, so stalled() can be asked on one thread while frames are noted on another.
    PlayWatch m_plays;
    SoundTally m_sounds;
    // Receives 16 kHz mono only; mediaRemotePcm drops the rest.
    SoundRecording m_played;
    SoundTimes m_soundTimes;
};
