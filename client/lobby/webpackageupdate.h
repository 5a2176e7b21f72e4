#pragma once

#include <QObject>
#include <QString>

class QJsonDocument;
class TavroHttp;

// Keeps the user's copy of the lobby's web package current: first at least
// the installed package, then the newest one the admin service offers. Every
// check ends in exactly one sigLoadFromLocal: false when the check or the
// download failed, true otherwise; the pages then load from whatever the
// user's folder holds. The scripting bridge owns one and passes the signal on.
class WebPackageUpdate : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCheckTimeoutMs = 5000;
    static constexpr int kDownloadTimeoutMs = 10000;

    explicit WebPackageUpdate(QObject *parent = nullptr);

    // Shorter waits for tests.
    void setTimeouts(int checkMs, int downloadMs);

    // The user's package folder, the download target, the installed package
    // and the settings group and key of the stored version.
    static QString userPackageDir();
    static QString zipPath();
    static QString installedPackageDir();
    static QString storedVersion();

    // Brings the user's copy up to the installed version when it is missing,
    // not of three parts or older; the version is stored only once the copy
    // is complete.
    void prepareLocalWebPackage();
    // prepareLocalWebPackage, then asks the service for a newer package.
    void checkoutWebUpdatePackage();
    // Downloads the package and unpacks it beside the user's copy; only a
    // package that unpacked completely replaces the copy, and only then is
    // its version stored.
    void downloadWebUpdatePackage(const QString &url, const QString &version);

signals:
    void sigLoadFromLocal(bool isUpdate);

private:
    void onCheckoutAnswer(bool isSuccess, int errCode, const QJsonDocument &response);
    void onExtracted(bool isSuccess, const QString &version, const QString &stagingDir);
    bool swapIn(const QString &stagingDir);

    TavroHttp *m_api;
    int m_checkTimeoutMs = kCheckTimeoutMs;
    int m_downloadTimeoutMs = kDownloadTimeoutMs;
};
