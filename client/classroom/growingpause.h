#pragma once

#include <QtGlobal>

// The pauses of something asked for again while it keeps failing: none
// before the first attempt, then the first pause, each later one twice the
// one before, up to the longest; until it starts over.
class GrowingPause
{
public:
    GrowingPause(int firstMs, int longestMs)
        : m_firstMs(qMax(firstMs, 1))
        , m_longestMs(qMax(longestMs, m_firstMs))
    { }

    // The pause before the next attempt; the one after it grows.
    int next()
    {
        const int pauseMs = m_nextMs;
        m_nextMs = pauseMs == 0 ? m_firstMs : int(qMin(qint64(pauseMs) * 2, qint64(m_longestMs)));
        return pauseMs;
    }

    void startOver() { m_nextMs = 0; }
    // Starts over with the pause-free first attempt made already: the next
    // pause is the first.
    void startOverAfterAttempt() { m_nextMs = m_firstMs; }

private:
    int m_firstMs;
    int m_longestMs;
    int m_nextMs = 0;
};
