#include "sysvsegmentprobe.h"

#include <QFile>
#include <QSharedMemory>

#include <optional>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace {

struct SegmentStatus
{
    int attached = 0; // processes attached, ourselves included
    uid_t owner = 0;
};

// The status of the segment behind a QSharedMemory's key file.
std::optional<SegmentStatus> segmentStatus(const QString &nativeKey)
{
    const key_t ipcKey = ::ftok(QFile::encodeName(nativeKey).constData(), 'Q');
    if (ipcKey == -1)
        return std::nullopt;
    const int id = ::shmget(ipcKey, 0, 0);
    struct shmid_ds status
    {
    };
    if (id == -1 || ::shmctl(id, IPC_STAT, &status) == -1)
        return std::nullopt;
    return SegmentStatus {int(status.shm_nattch), status.shm_perm.uid};
}

} // namespace

SegmentState SysVSegmentProbe::stateOf(const QString &key)
{
    QSharedMemory segment;
    segment.setNativeKey(key);
    // Another user's segment under this name says nothing about our program,
    // and it is not ours to touch: not even attached, since the last one to
    // detach removes a segment.
    const std::optional<SegmentStatus> before = segmentStatus(segment.nativeKey());
    if (before && before->owner != ::geteuid())
        return SegmentState::Absent;
    if (!segment.attach(QSharedMemory::ReadOnly))
        return SegmentState::Absent;

    const std::optional<SegmentStatus> status = segmentStatus(segment.nativeKey());
    // When the count cannot be read, keep to the plain existence test.
    if (!status || status->attached > 1) {
        segment.detach();
        return SegmentState::Held;
    }
    // Only we are attached. Detaching the last attachment removes the
    // segment and its key file.
    segment.detach();
    return QFile::exists(segment.nativeKey()) ? SegmentState::StaleKept : SegmentState::StaleRemoved;
}
