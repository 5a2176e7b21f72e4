#pragma once

#include "loopthread.h"

#include <functional>
#include <string>

namespace sdkserver {

// A server's socket on 127.0.0.1 and the thread of the poll loop that
// serves it: bound and started together, stopped and closed together.
class LoopSocket
{
public:
    LoopSocket() = default;
    ~LoopSocket();
    LoopSocket(const LoopSocket &) = delete;
    LoopSocket &operator=(const LoopSocket &) = delete;

    // Binds a socket of `type` (SOCK_STREAM listens) to `port` (0: the
    // system chooses) and runs `loop` on the thread; false, logged under
    // `what`, when it cannot or when already started.
    bool start(int type, int port, const std::string &what, int receiveBufferBytes, std::function<void()> loop);
    // Ends the loop, then closes the socket.
    void stop();

    int fd() const { return m_fd; }
    int port() const { return m_port; }
    bool stopping() const { return m_thread.stopping(); }
    LoopWaker &waker() { return m_thread.waker(); }

private:
    void closeSocket();

    LoopThread m_thread;
    int m_fd = -1;
    int m_port = 0;
};

} // namespace sdkserver
