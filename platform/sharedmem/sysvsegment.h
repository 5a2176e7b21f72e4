#pragma once

#include <QString>

// A one-byte System V segment that tells this user's other programs that its
// maker runs: it stays attached while the maker lives. Made under a key file
// in a folder of the user's own, which records the segment (segmentrecord.h);
// released with the object.
class SysVSegment
{
public:
    enum class Result {
        Created,
        AlreadyExists, // the key file names a segment of this user's (running, or left by a maker killed)
        Failed,
    };

    explicit SysVSegment(const QString &keyFile);
    ~SysVSegment();
    SysVSegment(const SysVSegment &) = delete;
    SysVSegment &operator=(const SysVSegment &) = delete;

    Result create();
    bool isCreated() const { return m_address != nullptr; }
    // The segment's id once created, -1 before.
    int id() const { return m_id; }
    QString keyFile() const { return m_keyFile; }
    QString errorString() const { return m_error; }

private:
    Result createLocked(int fd);
    void release();
    // For callers that hold the key file's lock on lockedFd: locking it again
    // through another open of the file would wait for ever.
    void releaseLocked(int lockedFd);
    Result fail(int lockedFd, const QString &what);

    QString m_keyFile;
    int m_id = -1;
    void *m_address = nullptr;
    QString m_error;
};
