#include "util/spinningmutex.h"

#include <thread>

namespace zorvi {

namespace {

// Spins before a yield: the holder is nearly always done within them.
constexpr int kSpins = 128;

void pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

void SpinningMutex::lockSlowly()
{
    for (int spins = 0;; ++spins) {
        // Read until free, then try: a try per turn would take the line from
        // the holder on every turn.
        if (!m_locked.load(std::memory_order_relaxed) && !m_locked.exchange(true, std::memory_order_acquire))
            return;
        if (spins < kSpins) {
            pause();
        } else {
            // The holder was stopped: let it, or anyone, run.
            std::this_thread::yield();
        }
    }
}

} // namespace zorvi
