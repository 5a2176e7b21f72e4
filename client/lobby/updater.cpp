#include "updater.h"

#include "http/serviceconfig.h"
#include "http/tavrohttp.h"
#include "log/tavrolog.h"
#include "session/apppaths.h"
#include "system/clientversion.h"

#include <QFileInfo>
#include <QProcess>

Updater::Updater(QObject *parent)
    : QObject(parent)
    , m_api(new TavroHttp(this))
{
    qRegisterMetaType<VersionEntity>("VersionEntity");
}

void Updater::getNewVersion()
{
    const QString url = ServiceConfig::serviceUrl(
        ServiceConfig::ServicePath::AdminPlatform,
        QStringLiteral("getLastestUpdate/%1/%2?version=%3").arg(2).arg(2).arg(ClientInfo::kVersion));
    TLOG_INFO(QStringLiteral("Checking new version, current:") + ClientInfo::kVersion);
    TLOG_INFO(QStringLiteral("Updater host:") + url);
    nyHttpParams params;
    params.addText(QStringLiteral("apiversion"), ClientInfo::kVersion);
    nyReply *reply = m_api->getWithParams(url, params);
    connect(reply, &nyReply::finished, this, &Updater::onApiResponse);
}

void Updater::onApiResponse(bool isSuccess, int errCode, const QString &errorString, const QJsonDocument &jsonDoc)
{
    Q_UNUSED(errCode)
    if (QObject *reply = sender())
        reply->deleteLater();
    if (!isSuccess) {
        emit onGetNewVersion(false, QStringLiteral("Error:") + errorString, VersionEntity());
        return;
    }
    TLOG_DEBUG(QStringLiteral("Auto update: response:") + QString::fromUtf8(jsonDoc.toJson(QJsonDocument::Indented)));
    VersionEntity entity;
    QString error;
    if (!VersionEntity::read(jsonDoc, &entity, &error)) {
        TLOG_DEBUG(QStringLiteral("Auto update: ") + error);
        emit onGetNewVersion(false, error, VersionEntity());
        return;
    }
    TLOG_INFO(QStringLiteral("Auto update: done, new version:") + entity.version);
    emit onGetNewVersion(true, QString(), entity);
}

bool Updater::isBareFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool Updater::startInstaller(const QString &path, const QStringList &arguments)
{
    if (!isBareFileName(path)) {
        TLOG_ERROR(QStringLiteral("installer refused, not a plain file name: %1").arg(path));
        return false;
    }
    const QString program = installerDir() + QLatin1Char('/') + path;
    if (!QFileInfo::exists(program))
        return false;
    const bool started = QProcess::startDetached(program, arguments);
    if (started)
        TLOG_INFO(QStringLiteral("started"));
    else
        TLOG_ERROR(QStringLiteral("start failed."));
    return started;
}
