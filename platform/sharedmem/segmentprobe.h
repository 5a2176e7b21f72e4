#pragma once

#include <QString>

// What a named shared-memory segment tells about the program that made it.
enum class SegmentState {
    Absent, // no such segment
    Held, // another process holds it: its maker is running
    StaleRemoved, // left behind by a maker that died; it has been removed
    StaleKept, // left behind, and it could not be removed
};

// Looks at a shared-memory segment another program creates while it runs.
class SegmentProbe
{
public:
    virtual ~SegmentProbe() = default;
    virtual SegmentState stateOf(const QString &key) = 0;
};
