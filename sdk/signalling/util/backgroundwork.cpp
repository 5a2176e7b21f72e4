#include "util/backgroundwork.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace zorvi {

// Shared with every piece of work, so the last one to finish never touches a
// gone owner.
struct BackgroundWork::State
{
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    bool stopping = false;
};

// One piece of work, counted from its start until it is destroyed.
class BackgroundWork::Ticket
{
public:
    explicit Ticket(std::shared_ptr<State> state)
        : m_state(std::move(state))
    { }
    ~Ticket()
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        --m_state->running;
        m_state->changed.notify_all();
    }
    Ticket(const Ticket &) = delete;
    Ticket &operator=(const Ticket &) = delete;

private:
    std::shared_ptr<State> m_state;
};

BackgroundWork::BackgroundWork()
    : m_state(std::make_shared<State>())
{ }

BackgroundWork::~BackgroundWork()
{
    stopAndWait();
}

std::shared_ptr<BackgroundWork::Ticket> BackgroundWork::ticket()
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (m_state->stopping)
        return nullptr;
    ++m_state->running;
    return std::make_shared<Ticket>(m_state);
}

void BackgroundWork::startThread(std::function<void()> body)
{
    std::shared_ptr<Ticket> counted = ticket();
    if (!counted)
        return;
    try {
        std::thread([counted, body = std::move(body)]() mutable {
            body();
            body = nullptr; // what the body holds goes before the ticket
        }).detach();
    } catch (const std::system_error &) {
        // No thread: the work is dropped and its ticket released.
    }
}

std::function<void()> BackgroundWork::track(std::function<void()> body)
{
    std::shared_ptr<Ticket> counted = ticket();
    if (!counted)
        return [] {
        };
    return [counted, body = std::move(body)] {
        body();
    };
}

bool BackgroundWork::sleepFor(int ms)
{
    std::unique_lock<std::mutex> lock(m_state->lock);
    return !m_state->changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_state->stopping; });
}

void BackgroundWork::stopAndWait()
{
    std::unique_lock<std::mutex> lock(m_state->lock);
    m_state->stopping = true;
    m_state->changed.notify_all();
    m_state->changed.wait(lock, [this] { return m_state->running == 0; });
}

} // namespace zorvi
