#pragma once

#include "segmentprobe.h"

// The probe over the key files of SysVSegment. A System V segment outlives a
// maker that was killed, so existence alone is not enough: the segment counts
// as held only while some process is still attached to it. Only segments the
// current user owns count; another user's are never touched.
class SysVSegmentProbe : public SegmentProbe
{
public:
    SegmentState stateOf(const QString &key) override;
};
