#pragma once

#include "framesession.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace sdkservertest {

// A FrameSink that keeps what the transport hands it, in order, and lets a
// test wait for it. `onFrame` hooks run on the transport's thread.
class RecordingSink : public sdkserver::FrameSink
{
public:
    struct Frame
    {
        std::shared_ptr<sdkserver::FrameSession> session;
        uint8_t type;
        std::string body;
    };
    using Hook = std::function<void(const Frame &)>;

    void setHook(Hook hook);

    // Runs on the transport's thread for every new client.
    void setOpenHook(std::function<void(const std::shared_ptr<sdkserver::FrameSession> &)> hook);

    void onOpened(const std::shared_ptr<sdkserver::FrameSession> &session) override;
    void onFrame(const std::shared_ptr<sdkserver::FrameSession> &session, uint8_t type, std::string_view body) override;
    void onClosed(const std::shared_ptr<sdkserver::FrameSession> &session) override;

    std::vector<Frame> frames() const;
    // Sessions in the order of their first frame.
    std::vector<std::shared_ptr<sdkserver::FrameSession>> sessions() const;
    int closedCount(const std::shared_ptr<sdkserver::FrameSession> &session) const;
    int closedTotal() const;
    // Whether a frame came after the session's close.
    bool frameAfterClose() const;
    // Sessions in the order they opened.
    std::vector<std::shared_ptr<sdkserver::FrameSession>> opened() const;
    // Whether a frame came from a session the sink had not heard open.
    bool frameBeforeOpen() const;

    bool waitForFrames(size_t count, int timeoutMs = 30000) const;
    bool waitForClosed(int total, int timeoutMs = 30000) const;

private:
    bool waitUntil(const std::function<bool()> &done, int timeoutMs) const;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    Hook m_hook;
    std::function<void(const std::shared_ptr<sdkserver::FrameSession> &)> m_openHook;
    std::vector<std::shared_ptr<sdkserver::FrameSession>> m_opened;
    bool m_frameBeforeOpen = false;
    std::vector<Frame> m_frames;
    std::vector<std::shared_ptr<sdkserver::FrameSession>> m_sessions;
    std::map<sdkserver::FrameSession *, int> m_closed;
    bool m_frameAfterClose = false;
};

} // namespace sdkservertest
