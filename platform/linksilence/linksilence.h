#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

// Whether the peer of a link has fallen silent: nothing at all heard from it
// (any frame: an answer to a ping, data, an opening handshake) for the limit.
// One late answer is no silence, as long as something comes within the limit.
// Silence is counted in the link's own beats as well as in time: a beat that
// comes late because our own thread was held up may find what the peer sent
// still unread, and must not make the link silent on its own. A silence is
// judged at the limit itself, not at the first beat after it: once the beats
// are all but counted, the next one comes when the limit does (a peer that
// last answered just after a beat would otherwise have a whole beat more).
// The owner calls restart(), silentAtBeat() and nextBeatInMs() on one
// thread; heard() may come from any.
class LinkSilence
{
public:
    LinkSilence(int beatMs, int limitMs)
        : m_beatMs(std::max(1, beatMs))
        , m_limitMs(limitMs)
        , m_beatsInLimit(std::max(1, limitMs / m_beatMs))
    { }

    // A link opened at nowMs: it has said nothing yet.
    void restart(int64_t nowMs)
    {
        heard(nowMs);
        m_seenCount = m_heardCount.load(std::memory_order_acquire);
        m_silentBeats = 0;
    }

    void heard(int64_t nowMs)
    {
        m_heardAtMs.store(nowMs, std::memory_order_relaxed);
        m_heardCount.fetch_add(1, std::memory_order_release);
    }

    // One beat of the link: true once the peer has been silent past the limit.
    bool silentAtBeat(int64_t nowMs)
    {
        const uint64_t count = m_heardCount.load(std::memory_order_acquire);
        if (count != m_seenCount) {
            m_seenCount = count;
            m_silentBeats = 0;
            return false;
        }
        ++m_silentBeats;
        return m_silentBeats >= m_beatsInLimit && silentForMs(nowMs) >= m_limitMs;
    }

    // After a beat that found no silence: when the next beat is due, a whole
    // beat on, or sooner where that beat would complete the count: when the
    // limit comes, or, with the limit reached already (the peer was last
    // heard in the very millisecond of a beat, or this beat came late), after
    // a short pause in which whatever came meanwhile is read.
    int nextBeatInMs(int64_t nowMs) const
    {
        const int64_t untilLimitMs = m_limitMs - silentForMs(nowMs);
        if (m_silentBeats + 1 < m_beatsInLimit || untilLimitMs >= m_beatMs)
            return m_beatMs;
        return untilLimitMs > 0 ? int(untilLimitMs) : std::max(1, m_beatMs / 10);
    }

    int64_t silentForMs(int64_t nowMs) const { return nowMs - m_heardAtMs.load(std::memory_order_relaxed); }

private:
    const int m_beatMs;
    const int m_limitMs;
    const int m_beatsInLimit;
    std::atomic<int64_t> m_heardAtMs {0};
    std::atomic<uint64_t> m_heardCount {0};
    uint64_t m_seenCount = 0; // the owner's thread only
    int m_silentBeats = 0;
};
