#include "updatersegmentkey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder, not a link, owned by this user, that no one else may enter.
bool isUsersAlone(const QString &folder)
{
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == ::geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

QString keyFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isUsersAlone(runtime))
        return runtime;
    return QDir::tempPath() + QStringLiteral("/tcupdate-%1").arg(::geteuid());
}

} // namespace

QString updaterSegmentKey(const QString &role)
{
    return keyFolder() + QStringLiteral("/tcupdate_sharedmemory{6AE477CF-DFB8-48DD-AB08-49716A84A5F3}_") + role;
}

bool makeUpdaterSegmentFolder(const QString &key, QString *error)
{
    const QString folder = QFileInfo(key).path();
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("cannot make %1: %2").arg(folder, QString::fromLocal8Bit(::strerror(errno)));
        return false;
    }
    if (!isUsersAlone(folder)) {
        *error = QStringLiteral("%1 is not this user's alone").arg(folder);
        return false;
    }
    return true;
}
