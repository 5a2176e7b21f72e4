#include "privatefolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

bool isUsersAlone(const QString &folder)
{
    struct stat status
    {
    };
    return ::lstat(QFile::encodeName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == ::geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool makeUsersFolder(const QString &folder, QString *error)
{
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
