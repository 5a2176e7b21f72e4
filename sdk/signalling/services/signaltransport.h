#pragma once

namespace zorvi {

// A signalling transport as the signal manager drives it: the TCP client and
// the UDP session carry the same frames and report to the same observer.
class SignalTransport
{
public:
    virtual ~SignalTransport() = default;
    virtual int start() = 0;
    virtual int stop() = 0;
    // -1 for a frame over 100000 bytes, else 0 once queued.
    virtual int send(const char *frame, int length, int msgId, int flag) = 0;
    // Queued frames, age in seconds of the oldest, connected.
    virtual int getSendState(int *queued, int *delaySec, bool *connected) = 0;
    // Segments still waiting in the UDP session's reliable layer; 0 over TCP.
    virtual int waitingCount() = 0;
    // Drops the connection and connects again, without a lost report.
    virtual void reconnect() = 0;
    virtual void setNetworkConnected(bool connected) = 0;
};

} // namespace zorvi
