#pragma once

#include "util/backgroundwork.h"

#include "vqmediasdk/stream.h"
#include "vqmediasdk/user.h"
#include "vqmediasdk/userlistener.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zorvi {

class ChatListener;
class ConnectListener;
class DiagnosticsLog;
class LogListener;
class LoginReceipt;
class PkgListener;
class ReceiptListener;
class RpcListener;
class SdkRuntime;
class ServerState;
class SignalManager;
class StatusListener;
class StreamListener;
struct InitOptions;
struct ManagerRegistry;

// The facade's state and work: the local user's identity, the streams and RTMP
// relays this client published (published again after every successful
// join), and the forwarding of each call to the manager that does it. Hears
// of joins as a user listener of the user manager.
class VqSignalSdkPrivate : public UserListener
{
public:
    // Creates the managers for initSdk; the product's creates them in the runtime.
    using InitManagers = std::function<void(const std::string &appKey, const InitOptions &options)>;

    // `signals` may be null (no signalling channel: isUdp() is false).
    VqSignalSdkPrivate(SdkRuntime &runtime, ServerState &servers, DiagnosticsLog &log, SignalManager *signals,
                       InitManagers initManagers);
    // Leaves the user manager's listeners and waits for a republish under way.
    ~VqSignalSdkPrivate() override;
    VqSignalSdkPrivate(const VqSignalSdkPrivate &) = delete;
    VqSignalSdkPrivate &operator=(const VqSignalSdkPrivate &) = delete;

    void initSdk(const std::string &appKey, int option, const std::string &serverGroup);
    void setNetworkIsConnected(bool connected);
    void login(const std::string &userId, ReceiptListener *listener);
    void disconnect();
    void reconnectTcp();
    bool isLogin();
    bool isUdp() const;
    std::string getSelfSessionId();

    void joinRoom(const User &user, const std::string &roomId, const std::string &roomName, ReceiptListener *listener);
    void leaveRoom();
    bool isJoinedRoom();
    std::string getUserId() const;
    std::string getCurrentRoomId() const;
    std::string getCurrentRoomName() const;
    int getSelfRole() const;
    void setRole(int role);
    User getSelfUser();
    User getUserBySessionId(const std::string &sessionId);
    std::list<User> getUserList();
    void getUsers(ReceiptListener *listener);
    void updateUser(const User &user, ReceiptListener *listener);

    void addChatListener(ChatListener *listener, bool add);
    void addConnectListener(ConnectListener *listener, bool add);
    void addLogListener(LogListener *listener, bool add);
    void addPkgListener(PkgListener *listener, bool add);
    void addRpcListener(RpcListener *listener, bool add);
    void addStatusListener(StatusListener *listener, bool add);
    void addStreamListener(StreamListener *listener, bool add);
    void addUserListener(UserListener *listener, bool add);

    void sendBroadcastChat(const std::string &message, ReceiptListener *listener);
    void sendUnicastChat(const std::string &message, const std::string &receiver, ReceiptListener *listener);
    enum class PkgSend { Broadcast, TcpBroadcast, Unicast };
    void sendPkg(PkgSend kind, const std::string &message, int64_t type, const std::string &receiver,
                 ReceiptListener *listener);
    void sendBroadcastRpc(const std::string &message, const std::string *snapshotKey, int64_t type, int delay,
                          ReceiptListener *listener);
    void sendTcpBroadcastRpc(const std::string &message, int64_t type, int delay, ReceiptListener *listener);
    enum class UnicastRpc { Http, Tcp, Session };
    void sendUnicastRpc(UnicastRpc kind, const std::string &message, int64_t type, const std::string &receiver,
                        int delay, ReceiptListener *listener);
    void removeSnapshot(const std::string &snapshotKey, ReceiptListener *listener);
    void sendStatus(const std::string &tag, const std::string &statusExtend, ReceiptListener *listener);
    void stopStatus(const std::string &statusId, ReceiptListener *listener);

    void startPublishStream(const Stream &stream, ReceiptListener *listener);
    // The media facade's announcement of its own publication: as
    // startPublishStream, but the receipt lives until answered, so it may
    // wait for the room (StreamManager::sendOwnStream).
    void publishOwnStream(const Stream &stream, ReceiptListener *receipt);
    void stopPublishStream(const Stream &stream, ReceiptListener *listener);
    void updateStream(const Stream &stream, ReceiptListener *listener);
    void startRtmp(const std::string &streamId, const std::string &extraJson, ReceiptListener *listener);
    void updateRtmp(const std::string &streamId, const std::string &extraJson, ReceiptListener *listener);
    void stopRtmp(const std::string &streamId, ReceiptListener *listener);
    void getMediaIds();
    std::string getMediaIdsJson() const;

    // A successful join publishes the own streams again (after a pause).
    void onLoginResult(bool ok, const std::string &message) override;

    // Ends a republish under way and starts none after.
    void stopWork();

private:
    template<typename T> T *service(T *manager, const char *function, ReceiptListener *listener);
    ManagerRegistry &registry() const;
    void log(int line, const char *function, const std::string &msg) const;
    // Sends the stream's publish with the own record and session, as the
    // host's or as the SDK's own; the first publish of a stream id lists it
    // among the own streams.
    void publish(const Stream &stream, ReceiptListener *listener, bool own = false);
    // publish, once the services it needs answer (the listener is told otherwise).
    void publishChecked(const Stream &stream, ReceiptListener *listener, bool own);
    // The RTMP request of a stream id: the extra JSON object with "aid" and
    // "vid"; empty for an id that is not two decimal numbers within int.
    std::string rtmpRequest(const std::string &streamId, const std::string &extraJson) const;
    void republish();

    SdkRuntime &m_runtime;
    ServerState &m_servers;
    DiagnosticsLog &m_log;
    SignalManager *const m_signals;
    InitManagers m_initManagers;
    std::atomic<bool> m_initialised {false};

    // Guards the identity, the own streams, the RTMP requests and the receipts.
    mutable std::mutex m_lock;
    std::string m_userId;
    std::list<Stream> m_streams;
    std::map<std::string, std::string> m_rtmp;
    std::string m_roomId;
    std::string m_roomName;
    int m_role = 2;
    // The connection manager keeps each login's receipt; they live here.
    std::list<std::unique_ptr<LoginReceipt>> m_receipts;

    BackgroundWork m_work;
};

// The process's facade state, for the SDK's own calls that hosts do not make.
VqSignalSdkPrivate &processSignalSdkPrivate();

} // namespace zorvi
