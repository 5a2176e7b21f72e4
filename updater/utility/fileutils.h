#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// File and folder functions of the upgrade road: backup, copy of a patched
// folder over the product, restore, clean-up. Every walk lists hidden and
// system entries too, so nothing the product holds is left out of a backup
// or left behind by a restore. Copies keep the mode bits, and symbolic links
// are copied as links, never followed.
namespace utility {

// Copies source into target (made when missing) as far as it can: a target
// file in the way is removed or, when it cannot be, set aside under
// "<name>.old.<yyyyMMddhhmmss>". False when any entry failed to copy.
bool copyDirectoryReplacing(const QString &source, const QString &target, bool overwrite);
// Copies source into target and stops at the first failure.
bool copyDirectory(const QString &source, const QString &target, bool overwrite);
// Removes from folder every entry that reference lacks, at every depth, so
// that a copy of reference over folder leaves folder equal to reference.
void removeEntriesMissingFrom(const QString &reference, const QString &folder);
// Removes everything the folder holds; the folder stays.
void clearDirectory(const QString &folder);
// Removes the folder and what it holds; false when anything is left. An
// empty path is false, a missing folder true.
bool removeDirectory(const QString &folder);
bool removeFile(const QString &path);
// One file; true without touching anything when target (with backslashes
// read as "/") names source.
bool copyFile(const QString &source, const QString &target, bool overwrite);
// The folder exists, or one level of it could be made.
bool ensureDirectory(const QString &path);
bool fileExists(const QString &path);
// The file as UTF-8 text; empty when it is missing or unreadable.
QString readFileIfExists(const QString &path);
QString readFile(const QString &path);
bool copyTextFile(const QString &source, const QString &target);
QStringList subdirectoryNames(const QString &folder);
// True for an empty path or a missing folder.
bool isDirectoryEmpty(const QString &folder, bool ignoreSubfolders);
QString withTrailingSlash(const QString &path);
QString withoutTrailingSlash(const QString &path);
// Free space of the folder's volume in MiB; 0 when the system cannot tell.
qint64 getDiskFreeSpace(const QString &folder);
QString appConfigLocation();
QString cacheLocation();
// The program's file name without ".exe".
QString applicationName();

} // namespace utility

// Removes the file now; nothing can be deferred to a restart here.
bool deleteFileOrDefer(const QString &path);
// Moves a file to a name that must not exist yet, with up to five attempts
// and pause(500) after each failed one.
bool moveFileWithRetry(const QString &source, const QString &target,
                       const std::function<void(int ms)> &pause = nullptr);
// Lower-case hexadecimal MD5 of the file; empty when it cannot be read.
QString fileMd5(const QString &path);
