#include "fdwatchthread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

bool FdWatchThread::start(int fd, std::function<bool()> onReadable)
{
    if (fd < 0 || m_thread.joinable())
        return false;
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        return false;
    m_thread = std::thread([this, fd, onReadable = std::move(onReadable)] { run(fd, onReadable); });
    return true;
}

void FdWatchThread::stop()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        // An eventfd write of 8 bytes cannot be short.
        if (write(m_wake, &one, sizeof one) < 0) { }
        m_thread.join();
    }
    if (m_wake >= 0) {
        close(m_wake);
        m_wake = -1;
    }
}

void FdWatchThread::run(int fd, const std::function<bool()> &onReadable)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLNVAL)
            return;
        // Errors pending on the descriptor are the reader's to take, or the
        // loop would never sleep again.
        if (fds[0].revents && !onReadable())
            return;
    }
}
