#pragma once

#include <QString>
#include <QThread>

#include <functional>

class OpenFileProbe;

// Moves the recorded class videos from the folder they arrive in into the
// video folder, off the GUI thread. A move is a rename where both folders
// are on one file system. Elsewhere the file is copied, and the source is
// deleted only once the copy has the source's size; a file that another
// process still writes is not copied (it stays for the next collection).
// Nothing is replaced: a video of the same name in the video folder keeps
// the source where it is.
class CopyFileThread : public QThread
{
    Q_OBJECT
public:
    // Copies a file to a name that must not exist yet; false when it could not.
    using Copier = std::function<bool(const QString &from, const QString &to)>;

    enum MoveResult {
        Renamed,
        Copied,
        TargetExists,
        StillWritten, // another process writes the source: not copied
        Failed,
    };

    // The probe may be null (then no writer is seen); it must outlive the thread.
    CopyFileThread(const QString &workDir, const QString &videoDir, const OpenFileProbe *probe,
                   QObject *parent = nullptr);

    // How bytes are copied, and whether a rename is tried first; for tests.
    void setCopier(Copier copier, bool renameFirst);

    static MoveResult moveFile(const QString &from, const QString &to, const OpenFileProbe *probe, const Copier &copier,
                               bool renameFirst = true);

protected:
    void run() override;

private:
    const QString m_workDir;
    const QString m_videoDir;
    const OpenFileProbe *const m_probe;
    Copier m_copier;
    bool m_renameFirst = true;
};
