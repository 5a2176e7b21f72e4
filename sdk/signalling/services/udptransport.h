#pragma once

namespace zorvi {

// The UDP signalling session as the signal manager drives it: the same frames
// and observer reports as the TCP transport.
class UdpTransport
{
public:
    virtual ~UdpTransport() = default;
    virtual int start() = 0;
    virtual int stop() = 0;
    // -1 for a frame over 100000 bytes, else 0 once queued.
    virtual int send(const char *frame, int length, int msgId, int flag) = 0;
    virtual int getSendState(int *queued, int *delaySec, bool *connected) = 0;
    // Segments still waiting in the reliable session.
    virtual int waitingCount() = 0;
    virtual void reconnect() = 0;
    virtual void setNetworkConnected(bool connected) = 0;
};

} // namespace zorvi
