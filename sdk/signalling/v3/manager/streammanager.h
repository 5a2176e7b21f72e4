#pragma once

#include "http/managerhttp.h"
#include "util/attemptcounter.h"
#include "util/backgroundwork.h"
#include "util/threadpool.h"
#include "v3/listener/connectmanagerlistener.h"
#include "v3/listener/secretmanagerlisteners.h"
#include "v3/listener/streammanagerlistener.h"
#include "v3/manager/manager.h"

#include "vqmediasdk/stream.h"
#include "vqmediasdk/streamlistener.h"

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zorvi {

class DiagnosticsLog;
class ServerState;
struct ManagerRegistry;
class RoomWaitReceipt;
struct RequestKind;

// The room's media streams. Publishes the own streams and RTMP relays as
// status entries ("stream" and "rtmp"), remembers the status id the server
// gives each so it can withdraw or change it, asks for blocks of media ids,
// and keeps the list of the streams the members publish: a stream whose
// owner is not yet a known member waits until the user manager has fetched
// the owner.
//
// Requests run one at a time on the manager's request worker. Created and
// destroyed streams reach the listeners in order on its notice worker;
// changes and the join's list on the thread that delivers them. The stream
// state has one lock and the waiting streams another, taken first when both
// are needed; neither is held while a listener or another manager is called.
class StreamManager : public Manager<StreamListener *>,
                      public StreamManagerListener,
                      public SecretStreamManagerListener,
                      public GetUserListener
{
public:
    // Registers itself with the user manager for fetched members.
    StreamManager(ManagerRegistry &registry, ServerState &servers, DiagnosticsLog &diagnostics);
    // Waits for its requests, retries and notices; the product never
    // destroys it.
    ~StreamManager() override;
    StreamManager(const StreamManager &) = delete;
    StreamManager &operator=(const StreamManager &) = delete;

    // streammanager.cpp: the own streams, relays and media ids. Outside a
    // room these calls send nothing and call nobody.
    //
    // Accepted with a status id: onSuccess(). A refusal for a session the
    // server no longer knows keeps the listener until a stream with the same
    // id is published successfully (the renewed session publishes it again,
    // also after a restart of the session), a second such refusal and other
    // refusals give onError(text). A failed transfer is tried again after a
    // pause until the publishes' shared tries run out; the publish that
    // takes the last one hears onError(text).
    // Outside the room nothing is sent and the listener hears nothing, unless
    // it is one of the SDK's own that wait for the room (RoomWaitReceipt):
    // that one waits with the stream, and the stream's next publish in the
    // room that brings no listener of its own (the facade's, after the join)
    // reports to it. A waiting listener whose stream is stopped, or whose
    // room is left, hears onError(), as does one whose stream is published
    // again outside the room with another listener.
    void sendStream(const std::string &streamJson, ReceiptListener *listener) override;
    void sendStream(const std::string &streamJson) override;
    // Only a stream published from here is withdrawn; its status id is
    // forgotten once the request is posted. onSuccess() when accepted,
    // onError(reply) when refused, onError() when no reply came.
    void stopStream(const std::string &streamJson, ReceiptListener *listener) override;
    void stopStream(const std::string &streamJson) override;
    // Through the status manager; a stream not published from here changes
    // nothing and calls nobody.
    void updateStream(const std::string &streamJson, ReceiptListener *listener) override;
    // The relay's key is its JSON's "aid" and "vid", as a stream id.
    // onSuccess() when accepted, onError(reply) when refused, onError() when
    // no reply came; not tried again.
    void sendRtmp(const std::string &rtmpJson, ReceiptListener *listener) override;
    void stopRtmp(const std::string &rtmpJson, ReceiptListener *listener) override;
    void updateRtmp(const std::string &rtmpJson, ReceiptListener *listener) override;
    // At most one request per interval; the ids reach onMediaIds only when
    // the reply is an array of unsigned 32-bit numbers.
    void getMediaIs(const std::string &indexExtend, int count) override;

    // streammanager_room.cpp: the room's streams.
    std::list<Stream> getStreams() override;
    void clearStreams() override;
    void putStream(const Stream &stream) override;
    void addListener(StreamListener *listener) override;
    void removeListener(StreamListener *listener) override;
    void clearListeners() override;

    void onSecretStreamCreate(const StreamBean &bean) override;
    void onSecretStreamDestory(const StreamBean &bean) override;
    void onSecretStreamChanged(const Stream &stream) override;
    void onSecretStreamList(const std::list<StreamBean> &beans) override;
    void onSecretStreamClear() override;
    void onSecretReconnect() override;
    void onGetUser(const User &user) override;

    int publishTriesLeft() const { return m_publishTries.left(); }

    // Ends the requests, retries and notices it started, and starts none after.
    void stopWork();

private:
    bool joined(const char *function) const;
    SessionView session() const;
    std::string ownStreamId(const std::string &streamJson) const;
    // Takes the entry out when asked to.
    std::string statusIdOf(std::map<std::string, std::string> &ids, const std::string &key, bool take);
    void postRequest(const char *function, const std::string &body, std::function<void()> task);
    void awaitRoom(const std::string &streamId, RoomWaitReceipt *listener);
    void failWaiting(const std::function<bool(const std::string &streamId)> &dropped);
    void postDelete(const RequestKind &kind, const char *idLine, const std::string &statusId,
                    ReceiptListener *listener);
    void postNotice(std::function<void(StreamListener *)> notice);
    void postCreated(const Stream &stream);
    void publishTask(const std::string &streamJson, ReceiptListener *listener, const std::string &body,
                     const std::string &token);
    void rtmpTask(const std::string &rtmpJson, ReceiptListener *listener, const std::string &body,
                  const std::string &token);
    void mediaIdTask(const std::string &body);

    ManagerRegistry &m_registry;
    ManagerHttp m_http;
    AttemptCounter m_publishTries;

    // The stream state.
    std::mutex m_stateLock;
    std::list<Stream> m_streams; // one per stream id, the latest at the end
    std::map<std::string, std::string> m_published; // own stream id -> status id
    std::map<std::string, std::string> m_relays; // relay key -> status id
    std::map<std::string, ReceiptListener *> m_pending; // own stream id -> a publish refused for its session
    std::map<std::string, ReceiptListener *> m_awaitingRoom; // own stream id -> a RoomWaitReceipt
    bool m_mediaIdsAsked = false;
    std::chrono::steady_clock::time_point m_mediaIdsAskedAt;

    std::mutex m_parkedLock;
    std::map<std::string, std::vector<Stream>> m_parked; // owner's user id -> streams in arrival order

    BackgroundWork m_work;
    ThreadPool m_requests {1};
};

// The key of a relay: its "aid" and "vid" as "<aid>_<vid>"; empty for text
// that is not JSON.
std::string relayKeyOf(const std::string &rtmpJson);

} // namespace zorvi
