#pragma once

#include <string>

namespace zorvi {

// What a signalling transport reports, on its own thread. Callbacks return at
// once: the signal manager only queues work.
class RtcSignalObserve
{
public:
    virtual ~RtcSignalObserve() = default;
    // One whole frame, header included; flag is 0.
    virtual void SignalMsgCallBack(const char *data, int length, int flag) = 0;
    // 0 connected, -1 connection lost, -2 connect attempt failed.
    virtual void SignalStatusCallBack(int status, std::string host, int port) = 0;
    // After each write of a frame: result 0 once it went whole, -1 while part is left.
    virtual void SignalSendCallBack(int msgId, int result, const char *data, int length) = 0;
};

} // namespace zorvi
