#pragma once

#include <QString>

#include <optional>

#include <sys/ipc.h>
#include <sys/shm.h>

// Which System V segment a key file stands for. A number made from the file
// alone is not enough: ftok keeps only the low bits of its inode, so two key
// files can share one, and another user may take the number first. So the
// maker picks a number that is free, and the key file records it with the
// segment's id: a reader then finds exactly that segment and never takes
// another one under the same number for it.
struct SegmentRecord
{
    key_t ipcKey = IPC_PRIVATE;
    int id = -1;
};

// The number the maker tries first for this key file, from its path and the
// user; the next tries are random.
key_t firstSegmentKey(const QString &keyFile);

// The key file's record; nothing when it holds none (or not one of ours).
std::optional<SegmentRecord> readSegmentRecord(int fd);
std::optional<SegmentRecord> readSegmentRecord(const QString &keyFile);
// Replaces what the open key file holds.
bool writeSegmentRecord(int fd, const SegmentRecord &record);

// The status of the segment the record names while it is still that one
// (the same id under the same number) and this user's; nothing otherwise.
std::optional<shmid_ds> recordedSegmentStatus(const SegmentRecord &record);
