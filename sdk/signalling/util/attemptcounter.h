#pragma once

#include <atomic>

namespace zorvi {

// Tries left for one kind of request, shared by every request of that kind
// on any thread. A failure takes one try; the failure that takes the last one
// is told so and the count starts again, in one atomic step, so two failures
// at the same moment never both see the end or both miss it.
class AttemptCounter
{
public:
    explicit AttemptCounter(int tries)
        : m_full(tries)
        , m_left(tries)
    { }

    // True when this failure took the last try (the count is full again).
    bool fail()
    {
        int left = m_left.load();
        int next = 0;
        do {
            next = left <= 1 ? m_full : left - 1;
        } while (!m_left.compare_exchange_weak(left, next));
        return left <= 1;
    }
    void reset() { m_left = m_full; }
    int left() const { return m_left.load(); }

private:
    const int m_full;
    std::atomic<int> m_left;
};

} // namespace zorvi
