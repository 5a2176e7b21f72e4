#pragma once

#include "vqmediasdk/stream.h"
#include "vqmediasdk/user.h"

#include <cstdint>
#include <string>

namespace zorvi {

class ConnectListener;
class ReceiptListener;
class RpcListener;
class StreamListener;
class UserListener;

// What the media facade asks of the signalling SDK; the product's is
// VqSignalSdk itself (signallingOfProcess), tests hand in their own.
class MediaSignalling
{
public:
    virtual ~MediaSignalling() = default;

    virtual void addStreamListener(StreamListener *listener) = 0;
    virtual void removeStreamListener(StreamListener *listener) = 0;
    virtual void addUserListener(UserListener *listener) = 0;
    virtual void removeUserListener(UserListener *listener) = 0;
    virtual void addConnectListener(ConnectListener *listener) = 0;
    virtual void removeConnectListener(ConnectListener *listener) = 0;
    virtual void addRpcListener(RpcListener *listener) = 0;
    virtual void removeRpcListener(RpcListener *listener) = 0;

    // The announcement of an own publication. The receipt hears the room's
    // answer once and lives until then: asked outside the room, it waits for
    // the stream's publish after the join.
    virtual void publishOwnStream(const Stream &stream, ReceiptListener *receipt) = 0;
    virtual void stopPublishStream(const Stream &stream, ReceiptListener *receipt) = 0;
    virtual User getSelfUser() = 0;
    virtual void startRtmp(const std::string &streamId, const std::string &extraJson) = 0;
    virtual void updateRtmp(const std::string &streamId, const std::string &extraJson) = 0;
    virtual void stopRtmp(const std::string &streamId) = 0;
    virtual void sendBroadcastRpc(const std::string &message, int64_t type, int delay) = 0;

    virtual void setNetworkIsConnected(bool connected) = 0;
    virtual bool isUdp() = 0;
    virtual void reconnectTcp() = 0;
};

// The process's signalling SDK.
MediaSignalling &signallingOfProcess();

} // namespace zorvi
