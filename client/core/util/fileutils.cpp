#include "util/fileutils.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QFileInfoList folderEntries(const QString &path)
{
    return QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
}

bool isSameOrInside(const QString &inner, const QString &outer)
{
    return inner == outer || inner.startsWith(outer + QLatin1Char('/'));
}

// The path with links resolved where it exists, else as written.
QString resolvedPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// Copies source over an existing destination in one step: the copy is written
// beside it and renamed over it, so a copy that fails halfway leaves the old
// file as it was. Like QFile::copy, the copy gets the source's permissions; a
// link at destination is replaced, not followed.
bool copyFileOver(const QString &source, const QString &destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QTemporaryFile staged(destination + QStringLiteral(".XXXXXX"));
    if (!staged.open())
        return false;
    constexpr qint64 kChunkBytes = 1 << 20;
    for (QByteArray chunk = in.read(kChunkBytes); !chunk.isEmpty(); chunk = in.read(kChunkBytes)) {
        if (staged.write(chunk) != chunk.size())
            return false;
    }
    if (in.error() != QFileDevice::NoError || !staged.flush() || !staged.setPermissions(in.permissions()))
        return false;
    staged.close();
    if (std::rename(QFile::encodeName(staged.fileName()).constData(), QFile::encodeName(destination).constData()) != 0)
        return false;
    staged.setAutoRemove(false);
    return true;
}

// Makes a link at destination that says what the link at source says, word
// for word (a relative link stays relative). An existing destination fails
// the copy unless replace is set; then the new link is renamed over it.
bool copyLink(const QString &source, const QString &destination, bool replace)
{
    const QByteArray from = QFile::encodeName(source);
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(from.constData(), target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size())
        return false;
    target.truncate(int(length));
    const QByteArray to = QFile::encodeName(destination);
    if (!replace)
        return ::symlink(target.constData(), to.constData()) == 0;
    const QByteArray staged = to + ".link-" + QByteArray::number(QCoreApplication::applicationPid());
    ::unlink(staged.constData());
    if (::symlink(target.constData(), staged.constData()) != 0)
        return false;
    if (std::rename(staged.constData(), to.constData()) != 0) {
        ::unlink(staged.constData());
        return false;
    }
    return true;
}

bool copyTree(const QString &source, const QString &target, bool replace)
{
    if (!makeDirPath(target))
        return false;
    const QFileInfoList entries = folderEntries(source);
    for (const QFileInfo &entry : entries) {
        const QString destination = target + QLatin1Char('/') + entry.fileName();
        // A link is copied as a link: followed, a link to an ancestor would
        // never end, and one to elsewhere would copy what is not ours.
        if (entry.isSymLink()) {
            if (!copyLink(entry.filePath(), destination, replace))
                return false;
            continue;
        }
        if (entry.isDir()) {
            if (!copyTree(entry.filePath(), destination, replace))
                return false;
            continue;
        }
        const bool copied = replace && QFileInfo::exists(destination) ? copyFileOver(entry.filePath(), destination)
                                                                      : QFile::copy(entry.filePath(), destination);
        if (!copied)
            return false;
    }
    return true;
}

} // namespace

bool ensureDir(const QString &path, bool create)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (QDir(absolute).exists())
        return true;
    if (!create)
        return false;
    const int slash = absolute.lastIndexOf(QLatin1Char('/'));
    if (slash > 0 && !ensureDir(absolute.left(slash), true))
        return false;
    // Made private from the start: there is no moment in which another user
    // could open it.
    return ::mkdir(QFile::encodeName(absolute).constData(), 0700) == 0 || QDir(absolute).exists();
}

bool ensurePrivateDir(const QString &path)
{
    return ensureDir(path, true) && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool makeDirPath(const QString &path)
{
    if (QDir(path).exists())
        return true;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    makeDirPath(path.left(slash));
    // A trailing "/" makes the parent the folder itself.
    return QDir().mkdir(path) || QDir(path).exists();
}

bool copyDir(const QString &source, const QString &target, bool replace)
{
    // Copying a folder into itself would never end.
    if (isSameOrInside(QFileInfo(target).absoluteFilePath(), QFileInfo(source).absoluteFilePath())
        || isSameOrInside(resolvedPath(target), resolvedPath(source))) {
        return false;
    }
    return copyTree(source, target, replace);
}

bool clearDir(const QString &path)
{
    if (path.isEmpty())
        return false;
    // A link is not a folder of its own: emptying it would empty its target.
    if (QFileInfo(QDir::cleanPath(path)).isSymLink())
        return false;
    if (!QDir(path).exists())
        return true;
    bool allDeleted = true;
    const QFileInfoList entries = folderEntries(path);
    for (const QFileInfo &entry : entries) {
        // A link to a folder is removed as a link: following it would empty
        // a folder that lies elsewhere.
        const bool deleted
            = entry.isDir() && !entry.isSymLink() ? removeDir(entry.filePath()) : QFile::remove(entry.filePath());
        allDeleted = allDeleted && deleted;
    }
    return allDeleted;
}

bool removeDir(const QString &path)
{
    if (path.isEmpty())
        return false;
    // A link goes itself; what it points at stays.
    const QString clean = QDir::cleanPath(path);
    if (QFileInfo(clean).isSymLink())
        return QFile::remove(clean);
    if (!QDir(path).exists())
        return true;
    if (!clearDir(path))
        return false;
    return QDir().rmdir(path);
}

bool saveDataToFile(const QString &filePath, const QString &content)
{
    qDebug() << "saveDataToFile" << filePath;
    const QString folder = QFileInfo(filePath).absolutePath();
    if (!QDir(folder).exists()) {
        qDebug() << "saveDataToFile" << folder;
        if (!QDir().mkpath(folder))
            return false;
    }
    // Written beside the target and renamed over it: a failed or interrupted
    // write leaves the old content in place.
    QSaveFile file(filePath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        const QByteArray bytes = content.toUtf8();
        if (file.write(bytes) == bytes.size() && file.commit())
            return true;
    }
    qWarning() << "saveDataToFile" << filePath << "failed:" << file.errorString();
    return false;
}
