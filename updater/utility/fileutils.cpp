/*
 * Provides the updater's file work on top of Qt and POSIX calls: copying, mirroring and clearing
 * folders, reading and copying text, moving and hashing files. The recursive functions share one
 * listing and one test for real folders, so they treat a link as an entry and do not descend
 * through it. Failures come back as false, an empty string or zero, except where a function
 * returns nothing. Of the two folder copies, one carries on past failures and the other stops at
 * the first.
 */
#include "fileutils.h"

#include "filecopy.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The returned bytes are a temporary that lives to the end of the full expression: pass
// constData() straight to a system call, never store it.
QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// Every entry of the folder, hidden and system ones included, in the order
// the file system gives.
QFileInfoList listEntries(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                      QDir::Unsorted);
}

// Whether anything, a dangling link included, has that name.
bool present(const QString &path)
{
    struct stat status
    {
    };
    return ::lstat(nativePath(path).constData(), &status) == 0;
}

// isDir() follows links, so a link to a folder needs the second test to be kept out of recursion.
bool isRealDirectory(const QFileInfo &entry)
{
    return entry.isDir() && !entry.isSymLink();
}

// Removes a file or a link (never what it points to).
bool removeEntry(const QString &path)
{
    return ::unlink(nativePath(path).constData()) == 0;
}

// A link is copied as the same link text, so a relative link still points
// inside the copy.
bool copySymLink(const QString &source, const QString &target)
{
    std::vector<char> text(4096);
    const ssize_t length = ::readlink(nativePath(source).constData(), text.data(), text.size());
    // readlink() adds no terminator and cuts long texts silently. A result that fills all 4096
    // bytes may be cut, so 4095 is the longest accepted, which also leaves room for the zero.
    if (length <= 0 || size_t(length) >= text.size())
        return false;
    text[size_t(length)] = 0;
    return ::symlink(text.data(), nativePath(target).constData()) == 0;
}

bool copyEntry(const QFileInfo &entry, const QString &target)
{
    // Links are tested first because isFile() follows them and would copy the contents instead.
    // Sockets, pipes and devices are logged and count as success, so they do not fail a whole
    // copy.
    if (entry.isSymLink())
        return copySymLink(entry.filePath(), target);
    if (entry.isFile())
        return copyFileNoReplace(entry.filePath(), target);
    qWarning().noquote() << QStringLiteral("not a file, a folder or a link, not copied: %1").arg(entry.filePath());
    return true;
}

// Clears the way for a new file: removes what has its name or, when that
// fails, moves it aside.
void makeRoom(const QString &path)
{
    if (removeEntry(path))
        return;
    // unlink() fails on a folder, for instance, but a rename can still free the name: lib.so
    // becomes lib.so.old. plus fourteen digits. If the second removal fails too, that entry stays
    // behind.
    const QString setAside
        = path + QStringLiteral(".old.") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    if (renameNoReplace(path, setAside))
        removeEntry(setAside);
}

} // namespace

namespace utility {

// Copies as much as it can: a failed entry turns the result false but the rest still follows.
// Entries found only in the target are kept.
bool copyDirectoryReplacing(const QString &source, const QString &target, bool overwrite)
{
    QDir().mkpath(QFileInfo(target).absoluteFilePath());
    bool allCopied = true;
    for (const QFileInfo &entry : listEntries(source)) {
        const QString to = target + QLatin1Char('/') + entry.fileName();
        if (isRealDirectory(entry)) {
            // Never copy through a link in the target: it may lead anywhere.
            if (QFileInfo(to).isSymLink() && !(overwrite && removeEntry(to))) {
                allCopied = false;
                continue;
            }
            if (!copyDirectoryReplacing(entry.filePath(), to, overwrite))
                allCopied = false;
            continue;
        }
        if (overwrite && present(to))
            makeRoom(to);
        if (!copyEntry(entry, to))
            allCopied = false;
    }
    return allCopied;
}

// Creates one folder level only, so the target's parent must exist. Stops at the first failure and
// leaves what was copied so far.
bool copyDirectory(const QString &source, const QString &target, bool overwrite)
{
    if (!QDir(target).exists() && !QDir().mkdir(QFileInfo(target).absoluteFilePath()))
        return false;
    for (const QFileInfo &entry : listEntries(source)) {
        const QString to = target + QLatin1Char('/') + entry.fileName();
        if (isRealDirectory(entry)) {
            if (QFileInfo(to).isSymLink() || !copyDirectory(entry.filePath(), to, overwrite))
                return false;
            continue;
        }
        if (overwrite && present(to))
            removeEntry(to);
        if (!copyEntry(entry, to))
            return false;
    }
    return true;
}

// Compares names and kinds, not contents: an entry stays if the reference has the same name and
// both or neither are real folders. A file a in the reference thus removes a folder a here. If the
// reference does not exist, nothing has a counterpart and the folder is emptied.
void removeEntriesMissingFrom(const QString &reference, const QString &folder)
{
    for (const QFileInfo &entry : listEntries(folder)) {
        const QString counterpart = reference + QLatin1Char('/') + entry.fileName();
        const QFileInfo other(counterpart);
        if (!present(counterpart) || isRealDirectory(entry) != isRealDirectory(other)) {
            if (isRealDirectory(entry))
                QDir(entry.filePath()).removeRecursively();
            else
                removeEntry(entry.filePath());
        } else if (isRealDirectory(entry)) {
            removeEntriesMissingFrom(counterpart, entry.filePath());
        }
    }
}

// The folder itself stays. Failed removals are not reported.
void clearDirectory(const QString &folder)
{
    for (const QFileInfo &entry : listEntries(folder)) {
        if (isRealDirectory(entry))
            QDir(entry.filePath()).removeRecursively();
        else
            removeEntry(entry.filePath());
    }
}

bool removeDirectory(const QString &folder)
{
    // An empty path means the current directory to QDir, so it must be refused before anything is
    // listed.
    if (folder.isEmpty())
        return false;
    // A link is removed, never what it leads to.
    if (QFileInfo(folder).isSymLink())
        return removeEntry(folder);
    if (!QDir(folder).exists())
        return true;
    for (const QFileInfo &entry : listEntries(folder)) {
        if (isRealDirectory(entry))
            removeDirectory(entry.absoluteFilePath());
        else
            removeEntry(entry.filePath());
    }
    // Results of the removals above need no check: rmdir() fails on a folder that still has
    // entries.
    return QDir().rmdir(QFileInfo(folder).absoluteFilePath());
}

bool removeFile(const QString &path)
{
    return !path.isEmpty() && QFile::remove(path);
}

bool copyFile(const QString &source, const QString &target, bool overwrite)
{
    QString to = target;
    to.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Must come before the removal below, which with overwrite would otherwise delete the source
    // itself.
    if (source == to)
        return true;
    const QFileInfo entry(source);
    // exists() follows links and is false for a dangling one, which can still be copied as a link.
    if (!entry.exists() && !entry.isSymLink())
        return false;
    if (overwrite && present(to))
        removeEntry(to);
    return copyEntry(entry, to);
}

bool ensureDirectory(const QString &path)
{
    return QDir(path).exists() || QDir().mkdir(path);
}

bool fileExists(const QString &path)
{
    return QFile::exists(path);
}

QString readFileIfExists(const QString &path)
{
    return QFile::exists(path) ? readFile(path) : QString();
}

// An unreadable file and an empty one both give an empty string.
QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool copyTextFile(const QString &source, const QString &target)
{
    if (source.isEmpty() || target.isEmpty())
        return false;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream reader(&in);
    reader.setCodec("UTF-8");
    const QString text = reader.readAll();
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
    // before that leaves the old target whole.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream writer(&out);
    writer.setCodec("UTF-8");
    writer << text;
    // The stream buffers text; without the flush, status() could miss a write error.
    writer.flush();
    return writer.status() == QTextStream::Ok && out.commit();
}

// Uses plain isDir(), so links to folders are listed too.
QStringList subdirectoryNames(const QString &folder)
{
    QStringList names;
    if (folder.isEmpty())
        return names;
    for (const QFileInfo &entry : listEntries(folder)) {
        if (entry.isDir())
            names.append(entry.fileName());
    }
    return names;
}

// With ignoreSubfolders, folders do not count even when they hold files. A missing folder counts
// as empty.
bool isDirectoryEmpty(const QString &folder, bool ignoreSubfolders)
{
    if (folder.isEmpty())
        return true;
    for (const QFileInfo &entry : listEntries(folder)) {
        if (!entry.isDir() || !ignoreSubfolders)
            return false;
    }
    return true;
}

QString withTrailingSlash(const QString &path)
{
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        return path;
    return path + QLatin1Char('/');
}

// Takes off one slash only: a// becomes a/, and / becomes empty.
QString withoutTrailingSlash(const QString &path)
{
    if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        return path.left(path.size() - 1);
    return path;
}

// Returns whole mebibytes, rounded down: 262144 free blocks of 4096 bytes give 1024. Zero means
// either a failure or less than one mebibyte free.
qint64 getDiskFreeSpace(const QString &folder)
{
    struct statvfs figures
    {
    };
    if (folder.isEmpty() || ::statvfs(nativePath(folder).constData(), &figures) != 0) {
        qDebug("utility::getDiskFreeSpace: Call to statvfs() failed.");
        return 0;
    }
    // All free blocks of the volume, not only those free to this user.
    return qint64(quint64(figures.f_bfree) * quint64(figures.f_frsize) / 1024 / 1024);
}

QString appConfigLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString cacheLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QString applicationName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName().remove(QStringLiteral(".exe"));
}

} // namespace utility

// Tries once and reports the outcome; nothing is postponed. A link is removed, not its target.
bool deleteFileOrDefer(const QString &path)
{
    return !path.isEmpty() && ::unlink(nativePath(path).constData()) == 0;
}

bool moveFileWithRetry(const QString &source, const QString &target, const std::function<void(int ms)> &pause)
{
    constexpr int kAttempts = 5;
    constexpr int kPauseMs = 500;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (renameNoReplace(source, target))
            return true;
        // Read at once, because logging may overwrite errno.
        const int error = errno;
        qCritical().noquote() << QStringLiteral("move %1 to %2 failed.").arg(source, target)
                + QStringLiteral(" err: %1").arg(error);
        // The wait follows each failed attempt, the last included, so giving up takes about 5 ×
        // 500 = 2500 ms. Without a pause function the calling thread blocks.
        if (pause)
            pause(kPauseMs);
        else
            QThread::msleep(kPauseMs);
    }
    return false;
}

// Returns 32 lower-case hex digits, or an empty string when the file is missing or cannot be
// opened; compare with that in mind.
QString fileMd5(const QString &path)
{
    if (!QFile::exists(path)) {
        qCritical().noquote() << QStringLiteral("file not exist, file_name:%1").arg(path);
        return QString();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << QStringLiteral("open file failed, file_name:%1").arg(path);
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        qCritical().noquote() << QStringLiteral("add data error, file_name:%1").arg(path);
    return QString::fromLatin1(hash.result().toHex());
}
