#pragma once

#include "vqmediasdk/stream.h"
#include "vqmediasdk/user.h"
#include "vqmediasdk/zorvi_export.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace zorvi {

class ChatListener;
class ConnectListener;
class LogListener;
class PkgListener;
class ReceiptListener;
class RpcListener;
class StatusListener;
class StreamListener;
class UserListener;
class VqSignalSdkPrivate;

// The signalling SDK's entry: log in, join a room, and reach its members,
// chats, remote calls, status entries, streams and RTMP relays. Every call
// returns at once; outcomes arrive through the call's ReceiptListener (may be
// null, never owned, must outlive the request) or the registered listeners.
//
// Calls that need the room services before initSdk(), or of a service this
// build does not have, are refused: a log line and the listener's onError().
// The own streams and RTMP relays published here are published again after
// every successful join until leaveRoom().
class ZORVI_EXPORT VqSignalSdk
{
public:
    static VqSignalSdk &getInstance();
    VqSignalSdk(const VqSignalSdk &) = delete;
    VqSignalSdk &operator=(const VqSignalSdk &) = delete;

    // Creates the room services and starts looking for servers. A second call
    // is refused with a log line.
    void initSdk(const std::string &appKey, int option, const std::string &serverGroup);
    // A complete server-select URL in place of the default one.
    void setCustomServer(const std::string &address);
    void setNetworkProxy(const std::string &host, int port);
    void setNetworkIsConnected(bool connected);
    // The listener hears onSuccess() once the session is up, or onError() at
    // once when a connect is already under way.
    void login(const std::string &userId, ReceiptListener *listener);
    void logout();
    void disconnect();
    void reconnectTcp();
    bool isLogin() const;
    bool isUdp() const;
    std::string getSelfSessionId() const;

    // The listener is kept for the re-joins after a lost session until
    // leaveRoom(), logout() or the room is reset, so it must live that long.
    void joinRoom(const User &user, const std::string &roomId, const std::string &roomName, ReceiptListener *listener);
    void leaveRoom();
    bool isJoinedRoom() const;
    std::string getUserId();
    std::string getCurrentRoomId();
    std::string getCurrentRoomName();
    int getSelfRole();
    void setRole(int role);
    User getSelfUser();
    // Empty for a session that is no member or a hidden one.
    User getUserBySessionId(const std::string &sessionId);
    std::list<User> getUserList() const;
    void getUsers(ReceiptListener *listener);
    void updateUser(const User &user, ReceiptListener *listener);

    // A null listener is ignored; adding one twice changes nothing.
    void addChatListener(ChatListener *listener);
    void removeChatListener(ChatListener *listener);
    void addConnectListener(ConnectListener *listener);
    void removeConnectListener(ConnectListener *listener);
    void addLogListener(LogListener *listener);
    void removeLogListener(LogListener *listener);
    void addPkgListener(PkgListener *listener);
    void removePkgListener(PkgListener *listener);
    void addRpcListener(RpcListener *listener);
    void removeRpcListener(RpcListener *listener);
    void addStatusListener(StatusListener *listener);
    void removeStatusListener(StatusListener *listener);
    void addStreamListener(StreamListener *listener);
    void removeStreamListener(StreamListener *listener);
    void addUserListener(UserListener *listener);
    void removeUserListener(UserListener *listener);

    void sendBroadcastChat(const std::string &message, ReceiptListener *listener);
    void sendUnicastChat(const std::string &message, const std::string &receiver, ReceiptListener *listener);
    void sendBroadcastPkg(const std::string &message, int64_t type, ReceiptListener *listener);
    void sendTcpBroadcastPkg(const std::string &message, int64_t type, ReceiptListener *listener);
    void sendUnicastPkg(const std::string &message, int64_t type, const std::string &receiver,
                        ReceiptListener *listener);
    void sendBroadcastRpc(const std::string &message, const std::string &snapshotKey, int64_t type, int delay,
                          ReceiptListener *listener);
    void sendBroadcastRpc(const std::string &message, int64_t type, int delay, ReceiptListener *listener);
    void sendTcpBroadcastRpc(const std::string &message, int64_t type, int delay, ReceiptListener *listener);
    void sendUnicastRpc(const std::string &message, int64_t type, const std::string &receiver, int delay,
                        ReceiptListener *listener);
    void sendTcpUnicastRpc(const std::string &message, int64_t type, const std::string &receiver, int delay,
                           ReceiptListener *listener);
    void sendUnicastSessionRpc(const std::string &message, int64_t type, const std::string &receiver, int delay,
                               ReceiptListener *listener);
    void removeSnapshot(const std::string &snapshotKey, ReceiptListener *listener);
    void sendStatus(const std::string &tag, const std::string &statusExtend, ReceiptListener *listener);
    void stopStatus(const std::string &statusId, ReceiptListener *listener);

    void startPublishStream(const Stream &stream, ReceiptListener *listener);
    void stopPublishStream(const Stream &stream, ReceiptListener *listener);
    void updateStream(const Stream &stream, ReceiptListener *listener);
    // The stream id is "<aid>_<vid>", both decimal numbers within int; any
    // other id sends and stores nothing and calls no listener.
    void startRtmp(const std::string &streamId, const std::string &extraJson, ReceiptListener *listener);
    void updateRtmp(const std::string &streamId, const std::string &extraJson, ReceiptListener *listener);
    void stopRtmp(const std::string &streamId, ReceiptListener *listener);
    // Asks for 20 media ids; they arrive through StreamListener::onMediaIds.
    void getMediaIds();
    std::string getMediaIdsJson();

private:
    VqSignalSdk();
    ~VqSignalSdk();
    friend VqSignalSdkPrivate &processSignalSdkPrivate();

    std::unique_ptr<VqSignalSdkPrivate> d;
};

} // namespace zorvi
