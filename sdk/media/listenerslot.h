#pragma once

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace zorvi {

// One listener that notices call from any thread, several at once. Clearing
// or replacing it waits for the calls already inside the old one, so a
// listener that has been cleared is never entered again and may go. A
// listener must not set the slot it is called from.
template<typename Listener> class ListenerSlot
{
public:
    void set(Listener *listener)
    {
        std::unique_lock<std::shared_mutex> guard(m_calls);
        m_listener = listener;
    }
    Listener *get() const { return m_listener; }

    // Calls with the listener of this moment; nothing when there is none.
    template<typename F> void call(F &&event)
    {
        std::shared_lock<std::shared_mutex> guard(m_calls);
        if (Listener *listener = m_listener)
            event(*listener);
    }

private:
    std::shared_mutex m_calls;
    std::atomic<Listener *> m_listener {nullptr};
};

} // namespace zorvi
