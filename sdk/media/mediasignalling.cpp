/*
 * Passes the media facade's signalling calls on to the process-wide VqSignalSdk. The adapter keeps
 * no state: sdk() fetches the singleton for a call, while the announcement of an own stream goes
 * to the SDK's private side instead.
 */
#include "mediasignalling.h"

#include "vqsignalsdkprivate.h"

#include "vqmediasdk/vqsignalsdk.h"

namespace zorvi {

namespace {

class ProcessSignalling : public MediaSignalling
{
public:
    void addStreamListener(StreamListener *listener) override { sdk().addStreamListener(listener); }
    void removeStreamListener(StreamListener *listener) override { sdk().removeStreamListener(listener); }
    void addUserListener(UserListener *listener) override { sdk().addUserListener(listener); }
    void removeUserListener(UserListener *listener) override { sdk().removeUserListener(listener); }
    void addConnectListener(ConnectListener *listener) override { sdk().addConnectListener(listener); }
    void removeConnectListener(ConnectListener *listener) override { sdk().removeConnectListener(listener); }
    void addRpcListener(RpcListener *listener) override { sdk().addRpcListener(listener); }
    void removeRpcListener(RpcListener *listener) override { sdk().removeRpcListener(listener); }

    void publishOwnStream(const Stream &stream, ReceiptListener *receipt) override
    {
        // The receipt pointer is handed on as it is; nothing here keeps or frees it.
        processSignalSdkPrivate().publishOwnStream(stream, receipt);
    }
    void stopPublishStream(const Stream &stream, ReceiptListener *receipt) override
    {
        sdk().stopPublishStream(stream, receipt);
    }
    User getSelfUser() override { return sdk().getSelfUser(); }
    void startRtmp(const std::string &streamId, const std::string &extraJson) override
    {
        // MediaSignalling has no parameter for the SDK's last argument, so null goes there, as in
        // updateRtmp, stopRtmp and sendBroadcastRpc.
        sdk().startRtmp(streamId, extraJson, nullptr);
    }
    void updateRtmp(const std::string &streamId, const std::string &extraJson) override
    {
        sdk().updateRtmp(streamId, extraJson, nullptr);
    }
    void stopRtmp(const std::string &streamId) override { sdk().stopRtmp(streamId, nullptr); }
    void sendBroadcastRpc(const std::string &message, int64_t type, int delay) override
    {
        sdk().sendBroadcastRpc(message, type, delay, nullptr);
    }

    void setNetworkIsConnected(bool connected) override { sdk().setNetworkIsConnected(connected); }
    bool isUdp() override { return sdk().isUdp(); }
    void reconnectTcp() override { sdk().reconnectTcp(); }

private:
    // Looked up for a call rather than stored, so constructing the adapter does not itself touch
    // the SDK.
    static VqSignalSdk &sdk() { return VqSignalSdk::getInstance(); }
};

} // namespace

MediaSignalling &signallingOfProcess()
{
    // Built on the first call, which the language makes thread-safe for a local static. Callers
    // share this object and must not delete it.
    static ProcessSignalling signalling;
    return signalling;
}

} // namespace zorvi
