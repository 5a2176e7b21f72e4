#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace sdkserver {

class FrameClient;

// Sends a heartbeat every second over a host's frames until stopped, as a
// running SDK does on an idle link: the server rightly drops a host silent
// for three heartbeat periods, and a busy machine can keep a test from
// speaking that long.
class Heartbeats
{
public:
    explicit Heartbeats(FrameClient &frames);
    ~Heartbeats();
    Heartbeats(const Heartbeats &) = delete;
    Heartbeats &operator=(const Heartbeats &) = delete;

    // Ends the sending; how many heartbeats went out.
    size_t stop();

private:
    void run(FrameClient &frames);

    std::mutex m_lock;
    std::condition_variable m_stopped;
    bool m_stop = false;
    size_t m_sent = 0;
    std::thread m_thread;
};

} // namespace sdkserver
