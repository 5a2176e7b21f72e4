#include "session/apppaths.h"

#include "session/sessioninfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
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

QString userDir()
{
    const SessionData *session = SessionInfo::instance()->data();
    const QString userId = session ? session->userId : QString();
    return QStringLiteral("%1/User/%2").arg(appDataDir(), SessionInfo::safeFolderName(userId));
}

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

QString appSettingsFile()
{
    return appDir() + QStringLiteral("/config/setting.ini");
}

QString userSettingsFile()
{
    const QString path = appDataDir() + QStringLiteral("/config/setting.ini");
    if (!QFileInfo::exists(path)) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        // QFile::copy never replaces an existing file, and a missing default
        // simply leaves the user's file absent: every key then reads as absent.
        QFile::copy(appSettingsFile(), path);
    }
    return path;
}
