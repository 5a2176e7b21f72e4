#pragma once

#include <QString>

namespace app {

// Keeps two upgrades of one installation apart: they would share its backup
// folder and its product folder. An flock on a file in the user's runtime
// folder, named after the installation's backup folder; the kernel lets go
// of it however the holder ends, so a lock held is always a live run.
class UpgradeLock
{
public:
    explicit UpgradeLock(const QString &backupDir);
    ~UpgradeLock();
    UpgradeLock(const UpgradeLock &) = delete;
    UpgradeLock &operator=(const UpgradeLock &) = delete;

    // Takes the lock, trying again for up to waitMs; false when another run
    // holds it all that time or the lock file cannot be used (logged).
    bool tryLock(int waitMs = 0);
    bool isLocked() const { return m_fd >= 0; }
    void unlock();
    QString filePath() const { return m_filePath; }

private:
    QString m_filePath;
    int m_fd = -1;
};

} // namespace app
