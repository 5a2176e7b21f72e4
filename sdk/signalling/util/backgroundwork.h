#pragma once

#include <functional>
#include <memory>

namespace zorvi {

// The work a manager starts off its caller's thread: short threads of its own
// (a reconnect after a pause, a notice that must not run under the caller's
// locks) and tasks it posts to shared pools. The owner stops it before its
// own members go: every pause ends at once, nothing new starts, and the call
// returns when all of it has finished.
class BackgroundWork
{
public:
    BackgroundWork();
    // Stops first.
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork &) = delete;
    BackgroundWork &operator=(const BackgroundWork &) = delete;

    // Runs the body on a thread of its own; nothing once stopped.
    void startThread(std::function<void()> body);
    // The body, counted as running until it has run or has been dropped
    // unrun; once stopped, the body is dropped.
    std::function<void()> track(std::function<void()> body);
    // Pauses the calling thread; false, at once, when the owner stops.
    bool sleepFor(int ms);
    void stopAndWait();

private:
    struct State;
    class Ticket;

    std::shared_ptr<Ticket> ticket();

    std::shared_ptr<State> m_state;
};

} // namespace zorvi
