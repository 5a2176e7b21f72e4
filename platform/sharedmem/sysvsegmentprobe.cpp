#include "sysvsegmentprobe.h"

#include "segmentrecord.h"

SegmentState SysVSegmentProbe::stateOf(const QString &key)
{
    // Only the segment the key file records, and only while it is this
    // user's: another user's under the same number says nothing about our
    // program, and it is not ours to touch.
    const std::optional<SegmentRecord> record = readSegmentRecord(key);
    const std::optional<shmid_ds> status = record ? recordedSegmentStatus(*record) : std::nullopt;
    if (!status)
        return SegmentState::Absent;
    if (status->shm_nattch > 0)
        return SegmentState::Held;
    // Nobody attached: its maker was killed. Removed, the number is free.
    return ::shmctl(record->id, IPC_RMID, nullptr) == 0 ? SegmentState::StaleRemoved : SegmentState::StaleKept;
}
