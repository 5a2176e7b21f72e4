#pragma once

#include <functional>
#include <thread>

// A thread of its own that waits until a descriptor can be read and then
// lets its owner read it, until stopped. The owner keeps the descriptor open
// until stop() has returned.
class FdWatchThread
{
public:
    FdWatchThread() = default;
    ~FdWatchThread() { stop(); }
    FdWatchThread(const FdWatchThread &) = delete;
    FdWatchThread &operator=(const FdWatchThread &) = delete;

    // onReadable runs on the thread and reads until the descriptor would
    // block; it answers false when the descriptor is of no more use, which
    // ends the thread. False when the thread could not be set up.
    bool start(int fd, std::function<bool()> onReadable);
    // No onReadable runs once this returns.
    void stop();

private:
    void run(int fd, const std::function<bool()> &onReadable);

    int m_wake = -1;
    std::thread m_thread;
};
