/*
 * Keeps the link between a key file and a System V segment: a first number to try, the record of
 * number and id in the file, and the check of that record against the kernel's entry.
 */
#include "segmentrecord.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One fixed-width line, so that a new record always covers the old one.
constexpr int kRecordBytes = 20; // "%08x %010d\n"

} // namespace

key_t firstSegmentKey(const QString &keyFile)
{
    // The zero byte keeps path and user id apart, so "a1" with 0 and "a" with 10 differ.
    const QByteArray digest = QCryptographicHash::hash(keyFile.toUtf8() + '\0' + QByteArray::number(uint(::geteuid())),
                                                       QCryptographicHash::Sha256);
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | uint8_t(digest.at(i));
    // IPC_PRIVATE would make a segment that nobody can find by number.
    return key_t(value == uint32_t(IPC_PRIVATE) ? 1 : value);
}

std::optional<SegmentRecord> readSegmentRecord(int fd)
{
    char text[kRecordBytes + 1] = {};
    if (fd < 0 || ::pread(fd, text, kRecordBytes, 0) != kRecordBytes)
        return std::nullopt;
    unsigned int key = 0;
    int id = -1;
    char end = 0;
    // The newline must be where it belongs, which refuses lines of another shape.
    if (std::sscanf(text, "%8x %10d%c", &key, &id, &end) != 3 || end != '\n' || key == uint(IPC_PRIVATE) || id < 0)
        return std::nullopt;
    return SegmentRecord {key_t(key), id};
}

std::optional<SegmentRecord> readSegmentRecord(const QString &keyFile)
{
    // A symbolic link fails to open, and the negative descriptor then reads as no record.
    const int fd = ::open(QFile::encodeName(keyFile).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const std::optional<SegmentRecord> record = readSegmentRecord(fd);
    if (fd >= 0)
        ::close(fd);
    return record;
}

bool writeSegmentRecord(int fd, const SegmentRecord &record)
{
    char text[kRecordBytes + 1] = {};
    // Key 0x1f and id 42 give "0000001f 0000000042" and a newline, 20 bytes.
    std::snprintf(text, sizeof text, "%08x %010d\n", uint(record.ipcKey), record.id);
    return ::pwrite(fd, text, kRecordBytes, 0) == kRecordBytes && ::ftruncate(fd, kRecordBytes) == 0;
}

std::optional<shmid_ds> recordedSegmentStatus(const SegmentRecord &record)
{
    shmid_ds status {};
    if (::shmctl(record.id, IPC_STAT, &status) != 0 || status.shm_perm.__key != record.ipcKey
        || status.shm_perm.uid != ::geteuid())
        return std::nullopt;
    return status;
}
