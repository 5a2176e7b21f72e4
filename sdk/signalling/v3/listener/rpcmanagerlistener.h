/*
 * Declares the abstract interface through which callers send remote calls to the whole room or to
 * one receiver, remove snapshots, and read or clear held calls. Sends come in plain and Tcp forms,
 * and several can be made without a receipt listener. An implementer must supply everything
 * declared pure, while listener registration and the snapshot key lists have defaults that do
 * nothing or return an empty list.
 */
#pragma once

#include "vqmediasdk/rpc.h"

#include <cstdint>
#include <list>
#include <string>

namespace zorvi {

class ReceiptListener;
class RpcListener;

// The remote-call manager's calls (the facade and the user manager use them).
class RpcManagerListener
{
public:
    virtual ~RpcManagerListener() = default;
    virtual std::list<Rpc> getHeldRpcs() = 0;
    // SecretRpcManagerListener declares the same signature, so a class that implements both
    // interfaces serves both with one override; ConnectManager::reconnectTcp() calls it through
    // that other interface.
    virtual void clearHeldRpcs() = 0;
    virtual void sendBroadcastRpc(const std::string &message, const std::string &snapshotKey, int64_t type, int delay,
                                  ReceiptListener *listener)
        = 0;
    virtual void sendBroadcastRpc(const std::string &message, int64_t type, int delay, ReceiptListener *listener) = 0;
    virtual void sendBroadcastRpc(const std::string &message, int64_t type, int delay) = 0;
    virtual void sendTcpBroadcastRpc(const std::string &message, int64_t type, int delay, ReceiptListener *listener)
        = 0;
    virtual void sendTcpBroadcastRpc(const std::string &message, int64_t type, int delay) = 0;
    virtual void removeSnapshot(const std::string &key, ReceiptListener *listener) = 0;
    virtual void sendUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver,
                                ReceiptListener *listener)
        = 0;
    virtual void sendUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver) = 0;
    virtual void sendTcpUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver,
                                   ReceiptListener *listener)
        = 0;
    virtual void sendTcpUnicastRpc(const std::string &message, int64_t type, int delay, const std::string &receiver)
        = 0;
    virtual void sendUnicastSessionRpc(const std::string &message, int64_t type, int delay, const std::string &receiver,
                                       ReceiptListener *listener)
        = 0;
    // These defaults drop the listener silently, so an implementer that keeps listeners has to
    // override all three together.
    virtual void addListener(RpcListener *) { }
    virtual void removeListener(RpcListener *) { }
    virtual void clearListeners() { }
    virtual std::list<std::string> getRemovedSnapshotKeys() { return {}; }
    virtual std::list<std::string> getStoredSnapshotKeys() { return {}; }
};

} // namespace zorvi
