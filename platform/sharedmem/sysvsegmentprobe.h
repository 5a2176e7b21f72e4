#pragma once

#include "segmentprobe.h"

// The probe over QSharedMemory native keys (key file paths). A System V segment outlives a maker that
// was killed, so existence alone is not enough: the segment counts as held
// only while some other process is still attached to it. Only segments the
// current user owns count; another user's are never touched.
class SysVSegmentProbe : public SegmentProbe
{
public:
    SegmentState stateOf(const QString &key) override;
};
