#pragma once

// Counts that every board of the process shares: hover moves for the
// teacher's pointer, so that the pointer is thinned across the main and the
// mini board together, and fetches that failed in a row. GUI thread only.
struct BoardCounters
{
    int hoverMoveCount = 0;
    int fetchRetryCount = 0;

    // The process's own; for the edge only.
    static BoardCounters *processWide();

    // Counts one hover move: true for every third, which the pointer may follow.
    bool admitHoverMove()
    {
        if (hoverMoveCount < 2) {
            ++hoverMoveCount;
            return false;
        }
        hoverMoveCount = 0;
        return true;
    }
};
