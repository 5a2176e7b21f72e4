#pragma once

#include "signal/rtcsignalobserve.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zorvi {
class UdpKcpSession;
}

namespace sdkservertest {

// The SDK's own UDP signalling client, connected to one server on
// 127.0.0.1, with what it reports kept for the test.
class SdkUdpClient : public zorvi::RtcSignalObserve
{
public:
    struct Frame
    {
        uint8_t type;
        std::string body;
    };

    explicit SdkUdpClient(int port);
    ~SdkUdpClient() override;

    bool sendFrame(uint8_t type, const std::string &body);
    std::vector<Frame> frames() const;
    bool waitForFrames(size_t count, int timeoutMs = 30000) const;
    // Whether the client connected, and whether it lost a connection.
    bool waitConnected(int timeoutMs = 30000) const;
    void stop();

private:
    void SignalMsgCallBack(const char *data, int length, int flag) override;
    void SignalStatusCallBack(int status, std::string host, int port) override;
    void SignalSendCallBack(int msgId, int result, const char *data, int length) override;
    bool waitUntil(const std::function<bool()> &done, int timeoutMs) const;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<Frame> m_frames;
    bool m_connected = false;
    std::unique_ptr<zorvi::UdpKcpSession> m_session;
};

} // namespace sdkservertest
