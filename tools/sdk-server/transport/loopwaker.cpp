/*
 * Turns wakes from other threads into a readable eventfd that a poll loop can wait on.
 */
#include "loopwaker.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace sdkserver {

LoopWaker::LoopWaker()
    : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{ }

LoopWaker::~LoopWaker()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void LoopWaker::wake()
{
    if (std::this_thread::get_id() == m_loopThread.load())
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
}

void LoopWaker::drain()
{
    // One read resets the counter, so three wakes before it take a single drain.
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(m_fd, &count, sizeof count);
}

} // namespace sdkserver
