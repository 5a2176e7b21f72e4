/*
 * Builds the client's paths from two roots: the program's folder, which can be overridden, and the
 * platform's per-user data location. User paths take the id from the session at call time, and ids
 * pass through SessionInfo::safeFolderName before they enter a path.
 */
#include "session/apppaths.h"

#include "log/tavrolog.h"
#include "session/sessioninfo.h"
#include "util/commonutils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
// A function-local static is built on first use, so it is ready even for calls made while other
// static objects are being set up.
QString &appDirOverride()
{
    static QString dir;
    return dir;
}
} // namespace

void setAppDirOverride(const QString &dir)
{
    appDirOverride() = dir;
}

QString appDir()
{
    const QString &overridden = appDirOverride();
    return overridden.isEmpty() ? QCoreApplication::applicationDirPath() : overridden;
}

QString appDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

namespace {
// Without session data the id is an empty text, so callers need no null check.
QString currentUserId()
{
    const SessionData *session = SessionInfo::instance()->data();
    return session ? session->userId : QString();
}
} // namespace

QString userDir()
{
    // Both values go into one arg call, so a "%1" inside an id is not taken for a placeholder.
    return QStringLiteral("%1/User/%2").arg(appDataDir(), SessionInfo::safeFolderName(currentUserId()));
}

QString userWaitingDir(const QString &userId)
{
    if (userId.isEmpty())
        return QString();
    return QStringLiteral("%1/User/%2/waiting").arg(appDataDir(), SessionInfo::safeFolderName(userId));
}

QString userRoomDir(const QString &roomId)
{
    return userRoomDir(appDataDir(), currentUserId(), roomId);
}

QString userRoomDir(const QString &dataDir, const QString &userId, const QString &roomId)
{
    if (roomId.isEmpty()) {
        TLOG_WARN(QStringLiteral("no room id: the user has no room folder."));
        return QString();
    }
    return QStringLiteral("%1/User/%2/%3")
        .arg(dataDir, SessionInfo::safeFolderName(userId), SessionInfo::safeFolderName(pipeToDash(roomId)));
}

// Ends with a slash, as do the shapes and temp folders below; userDir and installerDir do not.
QString videoDir()
{
    return QStringLiteral("%1/video/student/").arg(appDataDir());
}

QString shapesDir()
{
    return QStringLiteral("%1/shapes/").arg(userDir());
}

QString miniShapesDir()
{
    return QStringLiteral("%1/miniShapes/").arg(userDir());
}

QString userTempDir()
{
    return userDir() + QStringLiteral("/temp/");
}

QString installerDir()
{
    return appDataDir() + QStringLiteral("/installer");
}

QString appSettingsFile()
{
    return appDir() + QStringLiteral("/config/setting.ini");
}

QString userSettingsFile()
{
    const QString path = appDataDir() + QStringLiteral("/config/setting.ini");
    if (!QFileInfo::exists(path)) {
        // QFile::copy does not create folders, so the config folder has to exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // QFile::copy never replaces an existing file, and a missing default
        // simply leaves the user's file absent: every key then reads as absent.
        QFile::copy(appSettingsFile(), path);
    }
    return path;
}
