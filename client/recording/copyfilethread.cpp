#include "copyfilethread.h"

#include "coursevideoname.h"
#include "filecopy.h"
#include "log/tavrolog.h"
#include "openfileprobe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

CopyFileThread::CopyFileThread(const QString &workDir, const QString &videoDir, const OpenFileProbe *probe,
                               QObject *parent)
    : QThread(parent)
    , m_workDir(workDir)
    , m_videoDir(videoDir)
    , m_probe(probe)
    , m_copier(copyFileNoReplace)
{ }

void CopyFileThread::setCopier(Copier copier, bool renameFirst)
{
    m_copier = std::move(copier);
    m_renameFirst = renameFirst;
}

CopyFileThread::MoveResult CopyFileThread::moveFile(const QString &from, const QString &to, const OpenFileProbe *probe,
                                                    const Copier &copier, bool renameFirst)
{
    if (QFileInfo::exists(to))
        return TargetExists;
    if (renameFirst) {
        if (renameNoReplace(from, to))
            return Renamed;
        if (errno == EEXIST)
            return TargetExists;
        if (errno != EXDEV)
            return Failed;
    }
    // A copy taken while the writer still appends would lose what comes after.
    if (probe && probe->isOpenForWritingElsewhere(from))
        return StillWritten;
    const qint64 size = QFileInfo(from).size();
    if (!copier(from, to))
        return Failed;
    if (QFileInfo(to).size() != size) {
        QFile::remove(to);
        return Failed;
    }
    if (!QFile::remove(from))
        TLOG_ERROR(QStringLiteral("copied, but the source stays: %1").arg(from));
    return Copied;
}

void CopyFileThread::run()
{
    const QDir work(m_workDir);
    const QStringList names
        = work.entryList({CourseVideoName::videoFilter()}, QDir::Files | QDir::Readable, QDir::Time | QDir::Reversed);
    if (names.isEmpty())
        return;
    if (!QDir().mkpath(m_videoDir)) {
        TLOG_ERROR(QStringLiteral("cannot make the video folder %1").arg(m_videoDir));
        return;
    }
    for (const QString &name : names) {
        if (CourseVideoName::roomIdOf(name).isEmpty()) {
            TLOG_ERROR(QStringLiteral("not a class video name, left in place:%1").arg(name));
            continue;
        }
        const QString from = work.filePath(name);
        const QString to = QDir(m_videoDir).filePath(name);
        switch (moveFile(from, to, m_probe, m_copier, m_renameFirst)) {
        case Renamed:
        case Copied:
            TLOG_INFO(QStringLiteral("move video file success:%1").arg(name));
            break;
        case TargetExists:
            TLOG_ERROR(QStringLiteral("a video of this name is in the video folder, source kept:%1").arg(from));
            break;
        case StillWritten:
            TLOG_INFO(QStringLiteral("video file still being written, left in place:%1").arg(from));
            break;
        case Failed:
            TLOG_ERROR(QStringLiteral("move video file error, source kept:%1").arg(from));
            break;
        }
    }
}
