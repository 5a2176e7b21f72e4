#pragma once

#include <QString>

namespace app {

// Keeps two upgrades of one installation apart: they would share its backup
// folder and its product folder. An flock on a file in the user's runtime
// folder, named after the installation's backup folder; the kernel lets go
// of it however the holder ends, so a lock held is always a live run.
//
// The run that hands an upgrade over to its copy in the backup folder ends
// before the copy can take the lock. Between the two, a note in the lock
// file says that the hand-over is under way: a run that takes the lock then
// finds the installation busy, and only the copy (the heir) takes it over.
class UpgradeLock
{
public:
    // How long a hand-over may take: the heir waits that long for the lock,
    // and a note older than that (its copy never came) counts no more.
    static constexpr int handOverMs = 60000;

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

    // For the holder: notes (or clears) a hand-over to a copy it starts.
    // False, logged, when the note cannot be written.
    bool noteHandOver();
    void clearHandOver();
    // For the holder: whether a hand-over noted within handOverMs waits for
    // its heir.
    bool isHandOverPending() const;

private:
    QString m_filePath;
    int m_fd = -1;
};

} // namespace app
