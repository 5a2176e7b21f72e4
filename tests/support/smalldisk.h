#pragma once

#include <QString>
#include <QTemporaryDir>

// A disk of its own that a test fills and empties again: a tmpfs of the given
// size mounted on a temporary folder. The mount is seen only by this process
// and the programs it starts (a mount namespace of its own, so it goes when
// the process ends, however it ends). Making it needs root (CAP_SYS_ADMIN);
// where that is missing, reason() says why, for the test to skip with.
class SmallDisk
{
public:
    // Moves the process into a mount namespace of its own. Only threads made
    // afterwards share it, so it refuses while the process runs more than
    // one: call it in the test object's constructor, before QtTest starts its
    // watchdog thread.
    static bool enterPrivateMounts(QString *reason);

    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isValid() const { return m_mounted; }
    QString reason() const { return m_reason; }
    QString path() const { return m_mountPoint.path(); }
    QString filePath(const QString &name) const { return m_mountPoint.filePath(name); }

    // Takes every byte still free with a file of its own, until the disk
    // says it is full; false with a reason when it never does.
    bool fill(QString *error);
    // Removes that file: room again.
    void makeRoom();

private:
    QTemporaryDir m_mountPoint;
    bool m_mounted = false;
    QString m_reason;
};
