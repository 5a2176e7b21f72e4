#include "sysvsegmentprobe.h"

#include <QFile>
#include <QSharedMemory>

#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

// Processes attached to the segment behind a QSharedMemory's key file, or -1.
int attachedProcesses(const QString &nativeKey)
{
    const key_t ipcKey = ::ftok(QFile::encodeName(nativeKey).constData(), 'Q');
    if (ipcKey == -1)
        return -1;
    const int id = ::shmget(ipcKey, 0, 0);
    struct shmid_ds status
    {
    };
    if (id == -1 || ::shmctl(id, IPC_STAT, &status) == -1)
        return -1;
    return int(status.shm_nattch);
}

} // namespace

SegmentState SysVSegmentProbe::stateOf(const QString &key)
{
    QSharedMemory segment(key);
    if (!segment.attach(QSharedMemory::ReadOnly))
        return SegmentState::Absent;

    const int attached = attachedProcesses(segment.nativeKey());
    // When the count cannot be read, keep to the plain existence test.
    if (attached < 0 || attached > 1) {
        segment.detach();
        return SegmentState::Held;
    }
    // Only we are attached. Detaching the last attachment removes the
    // segment and its key file.
    segment.detach();
    return QFile::exists(segment.nativeKey()) ? SegmentState::StaleKept : SegmentState::StaleRemoved;
}
