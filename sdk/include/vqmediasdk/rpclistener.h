/*
 * Hands a host remote calls singly or as a string-keyed map; neither callback is pure, so a host
 * overrides only what it needs.
 */
#pragma once

#include "vqmediasdk/rpc.h"

#include <map>
#include <string>

namespace zorvi {

class ZORVI_EXPORT RpcListener
{
public:
    RpcListener() = default;
    RpcListener(const RpcListener &) = default;
    RpcListener &operator=(const RpcListener &) { return *this; }
    virtual ~RpcListener();
    virtual void onRpcReceive(const Rpc &rpc);
    virtual void onSnapshotReceive(const std::map<std::string, Rpc> &snapshots);
};

} // namespace zorvi
