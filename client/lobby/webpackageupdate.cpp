#include "webpackageupdate.h"

#include "http/serviceconfig.h"
#include "http/tavrohttp.h"
#include "log/tavrolog.h"
#include "log/ziphandler.h"
#include "session/apppaths.h"
#include "session/settings.h"
#include "system/clientversion.h"
#include "util/fileutils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVersionNumber>

namespace {

const QString kRoleFolder = QStringLiteral("student");
const QString kVersionGroup = QStringLiteral("WebUpdatePackage_s");
const QString kVersionKey = QStringLiteral("version");

QString roleDir()
{
    return appDataDir() + QStringLiteral("/config/") + kRoleFolder;
}

// Unpacked here first, beside the user's copy, so that a failed unpacking
// never touches it.
QString stagingDir()
{
    return roleDir() + QStringLiteral("/dist.new");
}

QString retiredDir()
{
    return roleDir() + QStringLiteral("/dist.old");
}

void storeVersion(const QString &version)
{
    writeSetting(userSettingsFile(), kVersionGroup, kVersionKey, version);
}

} // namespace

WebPackageUpdate::WebPackageUpdate(QObject *parent)
    : QObject(parent)
    , m_api(new TavroHttp(this))
{ }

void WebPackageUpdate::setTimeouts(int checkMs, int downloadMs)
{
    m_checkTimeoutMs = checkMs;
    m_downloadTimeoutMs = downloadMs;
}

QString WebPackageUpdate::userPackageDir()
{
    return roleDir() + QStringLiteral("/dist");
}

QString WebPackageUpdate::zipPath()
{
    return roleDir() + QStringLiteral("/dist.zip");
}

QString WebPackageUpdate::installedPackageDir()
{
    return appDir() + QStringLiteral("/config/dist");
}

QString WebPackageUpdate::storedVersion()
{
    return readSetting(userSettingsFile(), kVersionGroup, kVersionKey).toString();
}

void WebPackageUpdate::prepareLocalWebPackage()
{
    const QVersionNumber stored = QVersionNumber::fromString(storedVersion());
    const QVersionNumber own = QVersionNumber::fromString(ClientInfo::kVersion);
    if (QFileInfo(userPackageDir()).isDir() && stored.segmentCount() == own.segmentCount() && stored >= own)
        return;
    if (!QFileInfo(installedPackageDir()).isDir() || !copyDir(installedPackageDir(), userPackageDir(), true)) {
        TLOG_ERROR(QStringLiteral("copy of the installed web package failed: %1 to %2")
                       .arg(installedPackageDir(), userPackageDir()));
        return;
    }
    storeVersion(ClientInfo::kVersion);
}

void WebPackageUpdate::checkoutWebUpdatePackage()
{
    prepareLocalWebPackage();
    const QString url
        = ServiceConfig::serviceUrl(ServiceConfig::ServicePath::AdminPlatform, QStringLiteral("downLoadH5Zip"));
    TLOG_INFO(QStringLiteral("checkout web update package, url: %1").arg(url));
    nyHttpParams params;
    params.addText(QStringLiteral("role"), QStringLiteral("2"));
    params.addText(QStringLiteral("timeStamp"), QStringLiteral("0"));
    nyReply *reply = m_api->postJson(url, params, m_checkTimeoutMs, 0);
    connect(reply, &nyReply::finished, this,
            [this, reply](bool isSuccess, int errCode, const QString &, const QJsonDocument &response) {
                reply->deleteLater();
                onCheckoutAnswer(isSuccess, errCode, response);
            });
}

void WebPackageUpdate::onCheckoutAnswer(bool isSuccess, int errCode, const QJsonDocument &response)
{
    if (!isSuccess) {
        TLOG_INFO(QStringLiteral("checkout web update package finished, and failed, errCode: %1").arg(errCode));
        emit sigLoadFromLocal(false);
        return;
    }
    const QJsonObject data = response.object();
    if (data.isEmpty()) {
        TLOG_ERROR(QStringLiteral("checkout web update package finished, response is empty"));
        emit sigLoadFromLocal(false);
        return;
    }
    const QString url = data.value(QLatin1String("downLoadUrl")).toString();
    const QString version = data.value(QLatin1String("version")).toString();
    if (url.isEmpty() || version.isEmpty()) {
        TLOG_ERROR(QStringLiteral("checkout web update package finished, version and downloadurl is empty"));
        emit sigLoadFromLocal(true);
        return;
    }
    const QString local = storedVersion();
    TLOG_INFO(QStringLiteral("checkout web update package finished, and successed, remote version: %1, local "
                             "version: %2, app versioni: %3, url: %4")
                  .arg(version, local, ClientInfo::kVersion, url));
    // A version that does not parse reads as 0 and is never newer.
    if (QVersionNumber::fromString(version) > QVersionNumber::fromString(local))
        downloadWebUpdatePackage(url, version);
    else
        emit sigLoadFromLocal(true);
}

void WebPackageUpdate::downloadWebUpdatePackage(const QString &url, const QString &version)
{
    TLOG_INFO(QStringLiteral("download web update package, url: %1, local file: %2").arg(url, zipPath()));
    nyReply *reply = m_api->download(url, zipPath(), m_downloadTimeoutMs, 0);
    connect(reply, &nyReply::downloadFinished, this, [this, reply, version](bool isSuccess) {
        reply->deleteLater();
        if (!isSuccess) {
            QFile::remove(reply->tempFilePath());
            TLOG_ERROR(QStringLiteral("download web update package finished, failed."));
            emit sigLoadFromLocal(false);
            return;
        }
        TLOG_INFO(QStringLiteral("download web update package finished, successed."));
        const QString staging = stagingDir();
        removeDir(staging);
        auto *zip = new ZipHandler(this);
        connect(zip, &ZipHandler::extractFinished, this, [this, zip, version, staging](bool isExtracted) {
            zip->deleteLater();
            onExtracted(isExtracted, version, staging);
        });
        zip->extract(zipPath(), staging);
    });
}

void WebPackageUpdate::onExtracted(bool isSuccess, const QString &version, const QString &staging)
{
    if (isSuccess && swapIn(staging)) {
        QFile::remove(zipPath());
        storeVersion(version);
    } else {
        TLOG_ERROR(QStringLiteral("download web update package finished, extract failed. file: %1").arg(zipPath()));
    }
    removeDir(staging);
    emit sigLoadFromLocal(true);
}

// The unpacked "dist" takes the place of the user's copy; on any failure the
// old copy stays (or is put back).
bool WebPackageUpdate::swapIn(const QString &staging)
{
    const QString fresh = staging + QStringLiteral("/dist");
    if (!QFileInfo(fresh).isDir() || QFileInfo(fresh).isSymLink()) {
        TLOG_ERROR(QStringLiteral("web package holds no dist folder: %1").arg(zipPath()));
        return false;
    }
    const QString current = userPackageDir();
    const QString retired = retiredDir();
    removeDir(retired);
    const bool hadCurrent = QFileInfo::exists(current);
    if (hadCurrent && !QDir().rename(current, retired))
        return false;
    if (!QDir().rename(fresh, current)) {
        if (hadCurrent)
            QDir().rename(retired, current);
        return false;
    }
    removeDir(retired);
    return true;
}
