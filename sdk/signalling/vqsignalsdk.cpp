/*
 * Forwards the host's signalling calls to one private object that lives as long as the process.
 * That object keeps the session, room and stream state, picks the manager for a call and refuses
 * calls that need a manager before initSdk has run. A host therefore calls initSdk first, then
 * login, then joinRoom, and only then sends messages or publishes streams. The custom server and
 * the proxy bypass the private object and need no initSdk. Results come back through the
 * ReceiptListener passed with a call or through listeners added here.
 */
#include "vqmediasdk/vqsignalsdk.h"

#include "http/httpclient.h"
#include "sdkruntime.h"
#include "services/sdkservices.h"
#include "services/serverstate.h"
#include "signal/signalmanager.h"
#include "vqsignalsdkprivate.h"

namespace zorvi {

// The language guarantees that a function-local static is initialised once, even when several
// threads make the first call together, so no lock is needed here.
VqSignalSdk &VqSignalSdk::getInstance()
{
    // Never destroyed: managers' threads may still call in while the process exits.
    static VqSignalSdk *const sdk = new VqSignalSdk();
    return *sdk;
}

// The HTTP client comes first, so the transfer library is set up before any manager.
VqSignalSdk::VqSignalSdk()
{
    HttpClient::getInstance();
    // The private object gets its collaborators as arguments. The lambda is only stored here: the
    // managers are set up when initSdk runs it, not when this object is built.
    d = std::make_unique<VqSignalSdkPrivate>(
        sdkRuntime(), sdkServices().servers(), sdkServices().diagnostics(), &SignalManager::getInstance(),
        [](const std::string &appKey, const InitOptions &options) { sdkRuntime().initManagers(appKey, options); });
}

// Defaulted here and not in the public header, because destroying the unique_ptr needs the
// complete VqSignalSdkPrivate type.
VqSignalSdk::~VqSignalSdk() = default;

// Gives the SDK's inner code the same private object the host's calls reach. The first call builds
// the singleton, and the reference stays owned by it, so callers must not delete it.
VqSignalSdkPrivate &processSignalSdkPrivate()
{
    return *VqSignalSdk::getInstance().d;
}

void VqSignalSdk::initSdk(const std::string &appKey, int option, const std::string &serverGroup)
{
    // Takes effect once per process; a second call is logged and ignored, even with another app
    // key.
    d->initSdk(appKey, option, serverGroup);
}

void VqSignalSdk::setCustomServer(const std::string &address)
{
    // The namespace qualifier is needed: the bare name would find this member function and call
    // itself without end.
    zorvi::setCustomServer(address);
}

void VqSignalSdk::setNetworkProxy(const std::string &host, int port)
{
    HttpClient::getInstance().setProxy(host, port);
}

void VqSignalSdk::setNetworkIsConnected(bool connected)
{
    d->setNetworkIsConnected(connected);
}

void VqSignalSdk::login(const std::string &userId, ReceiptListener *listener)
{
    // A login while already logged in drops the old connection first, then connects with the new
    // id.
    d->login(userId, listener);
}

void VqSignalSdk::logout()
{
    // Same effect as disconnect(). Published streams stay remembered, while leaveRoom forgets
    // them.
    d->disconnect();
}

void VqSignalSdk::disconnect()
{
    d->disconnect();
}

void VqSignalSdk::reconnectTcp()
{
    d->reconnectTcp();
}

bool VqSignalSdk::isLogin() const
{
    // Callable from a const method although the private isLogin is not const, since unique_ptr
    // does not pass constness on to its target.
    return d->isLogin();
}

bool VqSignalSdk::isUdp() const
{
    return d->isUdp();
}

std::string VqSignalSdk::getSelfSessionId() const
{
    return d->getSelfSessionId();
}

void VqSignalSdk::joinRoom(const User &user, const std::string &roomId, const std::string &roomName,
                           ReceiptListener *listener)
{
    // The id inside user is replaced by the one given to login, so login has to come first.
    d->joinRoom(user, roomId, roomName, listener);
}

void VqSignalSdk::leaveRoom()
{
    d->leaveRoom();
}

bool VqSignalSdk::isJoinedRoom() const
{
    return d->isJoinedRoom();
}

std::string VqSignalSdk::getUserId()
{
    // Answered from the copy that login stored, without asking a manager, so it works at any time
    // and is empty before the first login.
    return d->getUserId();
}

std::string VqSignalSdk::getCurrentRoomId()
{
    return d->getCurrentRoomId();
}

std::string VqSignalSdk::getCurrentRoomName()
{
    return d->getCurrentRoomName();
}

int VqSignalSdk::getSelfRole()
{
    return d->getSelfRole();
}

void VqSignalSdk::setRole(int role)
{
    // Changes the locally kept role and sends nothing by itself; the next media id request carries
    // the new value.
    d->setRole(role);
}

User VqSignalSdk::getSelfUser()
{
    return d->getSelfUser();
}

User VqSignalSdk::getUserBySessionId(const std::string &sessionId)
{
    return d->getUserBySessionId(sessionId);
}

std::list<User> VqSignalSdk::getUserList() const
{
    return d->getUserList();
}

void VqSignalSdk::getUsers(ReceiptListener *listener)
{
    d->getUsers(listener);
}

void VqSignalSdk::updateUser(const User &user, ReceiptListener *listener)
{
    d->updateUser(user, listener);
}

void VqSignalSdk::addChatListener(ChatListener *listener)
{
    // Adding and removing share one private method for each listener kind: true adds, false
    // removes.
    d->addChatListener(listener, true);
}

void VqSignalSdk::removeChatListener(ChatListener *listener)
{
    d->addChatListener(listener, false);
}

void VqSignalSdk::addConnectListener(ConnectListener *listener)
{
    d->addConnectListener(listener, true);
}

void VqSignalSdk::removeConnectListener(ConnectListener *listener)
{
    d->addConnectListener(listener, false);
}

void VqSignalSdk::addLogListener(LogListener *listener)
{
    d->addLogListener(listener, true);
}

void VqSignalSdk::removeLogListener(LogListener *listener)
{
    d->addLogListener(listener, false);
}

void VqSignalSdk::addPkgListener(PkgListener *listener)
{
    d->addPkgListener(listener, true);
}

void VqSignalSdk::removePkgListener(PkgListener *listener)
{
    d->addPkgListener(listener, false);
}

void VqSignalSdk::addRpcListener(RpcListener *listener)
{
    d->addRpcListener(listener, true);
}

void VqSignalSdk::removeRpcListener(RpcListener *listener)
{
    d->addRpcListener(listener, false);
}

void VqSignalSdk::addStatusListener(StatusListener *listener)
{
    d->addStatusListener(listener, true);
}

void VqSignalSdk::removeStatusListener(StatusListener *listener)
{
    d->addStatusListener(listener, false);
}

void VqSignalSdk::addStreamListener(StreamListener *listener)
{
    d->addStreamListener(listener, true);
}

void VqSignalSdk::removeStreamListener(StreamListener *listener)
{
    d->addStreamListener(listener, false);
}

void VqSignalSdk::addUserListener(UserListener *listener)
{
    d->addUserListener(listener, true);
}

void VqSignalSdk::removeUserListener(UserListener *listener)
{
    d->addUserListener(listener, false);
}

void VqSignalSdk::sendBroadcastChat(const std::string &message, ReceiptListener *listener)
{
    d->sendBroadcastChat(message, listener);
}

void VqSignalSdk::sendUnicastChat(const std::string &message, const std::string &receiver, ReceiptListener *listener)
{
    d->sendUnicastChat(message, receiver, listener);
}

void VqSignalSdk::sendBroadcastPkg(const std::string &message, int64_t type, ReceiptListener *listener)
{
    // The empty string fills the receiver slot, which only the unicast kind reads.
    d->sendPkg(VqSignalSdkPrivate::PkgSend::Broadcast, message, type, std::string(), listener);
}

void VqSignalSdk::sendTcpBroadcastPkg(const std::string &message, int64_t type, ReceiptListener *listener)
{
    d->sendPkg(VqSignalSdkPrivate::PkgSend::TcpBroadcast, message, type, std::string(), listener);
}

void VqSignalSdk::sendUnicastPkg(const std::string &message, int64_t type, const std::string &receiver,
                                 ReceiptListener *listener)
{
    d->sendPkg(VqSignalSdkPrivate::PkgSend::Unicast, message, type, receiver, listener);
}

void VqSignalSdk::sendBroadcastRpc(const std::string &message, const std::string &snapshotKey, int64_t type, int delay,
                                   ReceiptListener *listener)
{
    // The key travels as a pointer so that "no key" differs from an empty key: an empty string
    // here still selects the snapshot variant, while the overload below passes null.
    d->sendBroadcastRpc(message, &snapshotKey, type, delay, listener);
}

void VqSignalSdk::sendBroadcastRpc(const std::string &message, int64_t type, int delay, ReceiptListener *listener)
{
    d->sendBroadcastRpc(message, nullptr, type, delay, listener);
}

void VqSignalSdk::sendTcpBroadcastRpc(const std::string &message, int64_t type, int delay, ReceiptListener *listener)
{
    d->sendTcpBroadcastRpc(message, type, delay, listener);
}

void VqSignalSdk::sendUnicastRpc(const std::string &message, int64_t type, const std::string &receiver, int delay,
                                 ReceiptListener *listener)
{
    // The three unicast RPC calls differ only in this kind, which selects the manager method used
    // for sending.
    d->sendUnicastRpc(VqSignalSdkPrivate::UnicastRpc::Http, message, type, receiver, delay, listener);
}

void VqSignalSdk::sendTcpUnicastRpc(const std::string &message, int64_t type, const std::string &receiver, int delay,
                                    ReceiptListener *listener)
{
    d->sendUnicastRpc(VqSignalSdkPrivate::UnicastRpc::Tcp, message, type, receiver, delay, listener);
}

void VqSignalSdk::sendUnicastSessionRpc(const std::string &message, int64_t type, const std::string &receiver,
                                        int delay, ReceiptListener *listener)
{
    d->sendUnicastRpc(VqSignalSdkPrivate::UnicastRpc::Session, message, type, receiver, delay, listener);
}

void VqSignalSdk::removeSnapshot(const std::string &snapshotKey, ReceiptListener *listener)
{
    d->removeSnapshot(snapshotKey, listener);
}

void VqSignalSdk::sendStatus(const std::string &tag, const std::string &statusExtend, ReceiptListener *listener)
{
    d->sendStatus(tag, statusExtend, listener);
}

void VqSignalSdk::stopStatus(const std::string &statusId, ReceiptListener *listener)
{
    d->stopStatus(statusId, listener);
}

void VqSignalSdk::startPublishStream(const Stream &stream, ReceiptListener *listener)
{
    // Besides being sent, the stream is remembered by its id and sent again after a later
    // successful room login.
    d->startPublishStream(stream, listener);
}

void VqSignalSdk::stopPublishStream(const Stream &stream, ReceiptListener *listener)
{
    d->stopPublishStream(stream, listener);
}

void VqSignalSdk::updateStream(const Stream &stream, ReceiptListener *listener)
{
    d->updateStream(stream, listener);
}

void VqSignalSdk::startRtmp(const std::string &streamId, const std::string &extraJson, ReceiptListener *listener)
{
    // The stream id must be two decimal numbers joined by an underscore: "12_34" is sent as aid 12
    // and vid 34.
    d->startRtmp(streamId, extraJson, listener);
}

void VqSignalSdk::updateRtmp(const std::string &streamId, const std::string &extraJson, ReceiptListener *listener)
{
    // Has an effect only for a stream id whose relay was started and not yet stopped.
    d->updateRtmp(streamId, extraJson, listener);
}

void VqSignalSdk::stopRtmp(const std::string &streamId, ReceiptListener *listener)
{
    d->stopRtmp(streamId, listener);
}

void VqSignalSdk::getMediaIds()
{
    d->getMediaIds();
}

std::string VqSignalSdk::getMediaIdsJson()
{
    // Builds the request text from local state without sending it; getMediaIds sends the same
    // text.
    return d->getMediaIdsJson();
}

} // namespace zorvi
