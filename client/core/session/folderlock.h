#pragma once

#include <QString>

// Holds a folder for this process alone among the runs of the client that
// take it the same way: an advisory lock, which the system lets go however
// the process ends, so a killed run never keeps it. The holders in one
// process share the lock; the folder is let go when the last of them goes.
class FolderLock
{
public:
    explicit FolderLock(const QString &folder);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    bool isHeld() const { return m_held; }
    // Why it is not held (another run holds it, or the folder cannot be opened).
    QString error() const { return m_error; }

private:
    QString m_folder;
    bool m_held = false;
    QString m_error;
};
