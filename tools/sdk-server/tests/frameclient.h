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

    // Over `fd` when one is given (a socket made elsewhere), else over a
    // socket of its own.
    bool connect(int port, int fd = -1);
    bool send(uint8_t type, const std::string &body);
    // The body of the `index`th frame of `type`, once it came; empty after
    // `timeoutMs` or once the server closed, and `arrived` false.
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
