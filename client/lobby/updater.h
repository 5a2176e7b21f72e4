#pragma once

#include "versionentity.h"

#include <QJsonDocument>
#include <QObject>
#include <QString>
#include <QStringList>

class TavroHttp;

// Asks the admin service which client release is the latest, and starts a
// downloaded installer.
class Updater : public QObject
{
    Q_OBJECT
public:
    explicit Updater(QObject *parent = nullptr);

    // The answer comes through onGetNewVersion; every call asks anew.
    void getNewVersion();

    // Starts the installer path names in the installer folder, detached.
    // Only a bare file name is taken (it comes from the service): no folder
    // separator, not "." or "..". False when refused, missing or not started.
    static bool startInstaller(const QString &path, const QStringList &arguments);
    static bool isBareFileName(const QString &name);

signals:
    void onGetNewVersion(bool isSuccess, const QString &errorMessage, const VersionEntity &newVersion);

public slots:
    void onApiResponse(bool isSuccess, int errCode, const QString &errorString, const QJsonDocument &jsonDoc);

private:
    TavroHttp *m_api;
};
