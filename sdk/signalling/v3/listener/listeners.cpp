// The exported listeners' default bodies; defining them here keeps each
// interface's virtual table and type information inside the library.
#include "vqmediasdk/chatlistener.h"
#include "vqmediasdk/connectlistener.h"
#include "vqmediasdk/loglistener.h"
#include "vqmediasdk/pkglistener.h"
#include "vqmediasdk/receiptlistener.h"
#include "vqmediasdk/rpclistener.h"
#include "vqmediasdk/statuslistener.h"
#include "vqmediasdk/streamlistener.h"
#include "vqmediasdk/userlistener.h"

namespace zorvi {

ReceiptListener::~ReceiptListener() = default;
// A success reported with a text ends here: it is not passed on to onSuccess(), so a receipt that
// wants it must override this overload.
void ReceiptListener::onSuccess(const std::string &) { }
void ReceiptListener::onError(const std::string &)
{
    // The text is dropped and the plain form called, so a receipt that overrides only onError()
    // still hears of failures reported with a text. An override of the text form that wants both
    // must call onError() itself.
    onError();
}

// Only the destructor is defined here; onChatReceive(), which ChatManager::deliver() calls, gets
// no default body.
ChatListener::~ChatListener() = default;

ConnectListener::~ConnectListener() = default;
// The session events do nothing by default, so a host overrides just those it needs;
// ConnectManager raises them through notify().
void ConnectListener::onSessionDisconnected() { }
void ConnectListener::onSessionConnected() { }
void ConnectListener::onSessionFailed() { }
void ConnectListener::onSessionOff() { }
void ConnectListener::onSessionPackageLost() { }
void ConnectListener::onServerArrChanged() { }
// Receives the count that ConnectManager::onServerListFinished() passes on unchanged.
void ConnectListener::onServerArrFinshed(int) { }

LogListener::~LogListener() = default;

PkgListener::~PkgListener() = default;
void PkgListener::onPkgReceive(const Pkg &) { }

RpcListener::~RpcListener() = default;
void RpcListener::onRpcReceive(const Rpc &) { }
void RpcListener::onSnapshotReceive(const std::map<std::string, Rpc> &) { }

StatusListener::~StatusListener() = default;

StreamListener::~StreamListener() = default;
void StreamListener::onStreamCreated(const Stream &) { }
void StreamListener::onStreamDestroyed(const Stream &) { }
void StreamListener::onStreamChanged(const Stream &) { }
void StreamListener::onStreamList(const std::list<Stream> &) { }
void StreamListener::onMediaIds(const std::list<unsigned> &) { }

UserListener::~UserListener() = default;
void UserListener::onUserOut(const User &) { }
void UserListener::onUserDisconnect(const User &) { }
void UserListener::onUserIn(const User &) { }
void UserListener::onUserChanged(const User &, const User &) { }
void UserListener::onUserNumChanged(const Num &) { }
void UserListener::onSelfDisconnect() { }
void UserListener::onSelfConnect() { }
void UserListener::onLoginResult(bool, const std::string &) { }
void UserListener::onLoginEnd() { }
void UserListener::onLogin() { }
void UserListener::onLogout() { }
void UserListener::onLoginConnect() { }

} // namespace zorvi
