#pragma once

#include "v3/entity/chatprivate.h"
#include "v3/entity/rpcprivate.h"
#include "v3/entity/signalbodies.h"
#include "v3/entity/statusbeans.h"
#include "v3/entity/streambean.h"

#include "vqmediasdk/rpc.h"
#include "vqmediasdk/stream.h"

#include <list>
#include <map>
#include <string>

// The managers' inbound interfaces: the signal manager's frame dispatch and
// the other managers deliver events through them. They are never deleted
// through an interface, so they have no destructor of their own.
namespace zorvi {

class SecretChatManagerListener
{
public:
    virtual void onChatMessage(const ChatPrivate &chat) = 0;

protected:
    ~SecretChatManagerListener() = default;
};

class SecretConnectManagerListener
{
public:
    // status: 0 connected, -1 connection lost, -2 connect attempt failed.
    virtual void onConnectStatusChanged(int serverType, int status, const std::string &ip, int port) = 0;
    virtual void onConnectSuccess(int serverType, const SignalSession &session) = 0;
    virtual void onPackageLost() { }
    virtual void onServerListChanged() { }
    virtual void onSessionOff() { }
    virtual void onLoadServerFailed() { }
    virtual void onServerListFinished(int) { }

protected:
    ~SecretConnectManagerListener() = default;
};

class SecretUserManagerListener
{
public:
    virtual void onSecretUserIn(const UserRecord &user) = 0;
    virtual void onSecretUserOut(const std::string &sessionId) = 0;
    virtual void onSecretUserChanged(const UserOutRecord &user) = 0;
    virtual void onSecretUserNum(int count) = 0;
    virtual void onSecretUserDisconnect(const std::string &sessionId) = 0;
    virtual void onSecretSelfDisconnect() = 0;
    virtual void onSecretSelfConnect() = 0;
    virtual void onSecretClearUsers() = 0;

protected:
    ~SecretUserManagerListener() = default;
};

class SecretRpcManagerListener
{
public:
    virtual void onRpcMessage(const RpcPrivate &rpc) = 0;
    virtual void onSnapshots(const std::map<std::string, Rpc> &) { }
    virtual void clearHeldRpcs() = 0;

protected:
    ~SecretRpcManagerListener() = default;
};

class SecretPkgManagerListener
{
public:
    // The body of a package frame, read by the package manager.
    virtual void onPkgMessage(const std::string &body) = 0;

protected:
    ~SecretPkgManagerListener() = default;
};

class SecretStreamManagerListener
{
public:
    virtual void onSecretStreamCreate(const StreamBean &stream) = 0;
    virtual void onSecretStreamDestory(const StreamBean &stream) = 0;
    virtual void onSecretStreamChanged(const Stream &stream) = 0;
    virtual void onSecretStreamList(const std::list<StreamBean> &streams) = 0;
    virtual void onSecretStreamClear() = 0;
    virtual void onSecretReconnect() = 0;

protected:
    ~SecretStreamManagerListener() = default;
};

class SecretStatusManagerListener
{
public:
    virtual void onSecretStatusAdd(const StatusAddBean &status) = 0;
    virtual void onSecretStatusDelete(const StatusDeleteBean &status) = 0;
    virtual void onSecretStatusChanged(const StatusUpdateBean &status) = 0;

protected:
    ~SecretStatusManagerListener() = default;
};

// Members the user manager fetched from the server.
class GetUserListener
{
public:
    virtual void onGetUser(const User &user) = 0;

protected:
    ~GetUserListener() = default;
};

} // namespace zorvi
