#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sdkserver {

// A signalling client over TCP for tests: sends frames and keeps every frame
// the server sends, read on a thread of its own.
class FrameClient
{
public:
    struct Frame
    {
        uint8_t type;
        std::string body;
    };

    FrameClient() = default;
    ~FrameClient();
    FrameClient(const FrameClient &) = delete;
    FrameClient &operator=(const FrameClient &) = delete;

    bool connect(int port);
    bool send(uint8_t type, const std::string &body);
    // The body of the `index`th frame of `type`, once it came; empty after
    // `timeoutMs`, and `arrived` false.
    std::string waitFor(uint8_t type, size_t index = 0, int timeoutMs = 20000, bool *arrived = nullptr) const;
    std::vector<Frame> framesOf(uint8_t type) const;
    bool waitForClose(int timeoutMs = 20000) const;

private:
    void read();

    int m_fd = -1;
    std::thread m_reader;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<Frame> m_frames;
    bool m_closed = false;
};

} // namespace sdkserver
