#pragma once

#include "framesession.h"

#include <mutex>
#include <string>
#include <vector>

namespace sdkserver {

// A frame session that keeps what the server sends it and whether it was closed.
class FakeFrameSession : public FrameSession
{
public:
    struct Frame
    {
        uint8_t type;
        std::string body;
    };

    explicit FakeFrameSession(std::string name = "fake")
        : m_name(std::move(name))
    { }

    void send(uint8_t type, std::string_view body) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_frames.push_back({type, std::string(body)});
    }
    void close() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closed = true;
    }
    std::string peer() const override { return m_name; }

    std::vector<Frame> frames() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_frames;
    }
    std::vector<Frame> framesOf(uint8_t type) const
    {
        std::vector<Frame> out;
        for (const Frame &frame : frames()) {
            if (frame.type == type)
                out.push_back(frame);
        }
        return out;
    }
    bool closed() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_closed;
    }

private:
    const std::string m_name;
    mutable std::mutex m_lock;
    std::vector<Frame> m_frames;
    bool m_closed = false;
};

} // namespace sdkserver
