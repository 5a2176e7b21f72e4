#pragma once

#include <QElapsedTimer>

// The page picture's share of one turn of the event loop: at least one item,
// so that the work always ends however slow the machine, then as many as the
// time allows.
class PictureSlice
{
public:
    PictureSlice() { m_timer.start(); }

    bool hasTimeLeft() const { return m_timer.nsecsElapsed() < sliceNs; }
    // Whether one more item may be drawn, counting it drawn.
    bool takeItem()
    {
        const bool allowed = !m_tookItem || hasTimeLeft();
        m_tookItem = true;
        return allowed;
    }

private:
    static constexpr qint64 sliceNs = 30 * 1000 * 1000;
    QElapsedTimer m_timer;
    bool m_tookItem = false;
};
