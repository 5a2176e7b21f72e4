#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <memory>

namespace app {

// The update-information document: which version is on offer, whether it is
// compulsory, what to tell the user, where to download by hand, and the
// packages that bring an installation to that version. Every package carries
// the SHA-256 of its file; when a public key is set, also a signature over
// "<product name>|<offered version>|<sha256>". The document is checked step
// by step, one critical line per kind of fault.
class UpdateInfoManager
{
public:
    // Far above any real document; what a wrong address serves is refused.
    static constexpr qint64 kMaxDocumentBytes = 1 << 20;

    struct PackageInfo
    {
        QString downloadUrl;
        QString versionRequired; // empty for the full package
        QString sha256; // 64 lower-case hex digits
    };

    UpdateInfoManager();

    // The installed product's version; an offer must be newer.
    void setInstalledVersion(const QString &version) { m_installedVersion = version; }
    // With a key (raw 32 bytes), every package must be signed for productName.
    void setSignatureKey(const QByteArray &publicKey, const QString &productName);

    bool parseUpdateInfo(const QString &path);
    // The same checks on the document's bytes; path only names it in logs.
    bool parseDocument(const QByteArray &content);

    QString displayContent(const QString &language) const;
    QString name() const { return m_name; }
    QString version() const { return m_version; }
    QString title() const { return m_title; }
    bool isForceUpdate() const { return m_isForceUpdate; }
    QString productUrl() const { return m_productUrl; }
    // The package for exactly this installed version (text equality), or null.
    PackageInfo *upgradePackage(const QString &version) const;
    PackageInfo *fullPackage() const { return m_fullPackage.get(); }

private:
    // Reads one package object; false, with a critical line naming the
    // package, when its digest or signature is missing or wrong.
    bool checkPackage(const QString &label, const QJsonObject &object, PackageInfo *package) const;

    QString m_name;
    QString m_productUrl;
    QString m_version;
    QMap<QString, QString> m_displayContent;
    QString m_title;
    bool m_isForceUpdate = false;
    QMap<QString, std::shared_ptr<PackageInfo>> m_upgradePackages;
    std::shared_ptr<PackageInfo> m_fullPackage;
    QString m_installedVersion;
    QByteArray m_publicKey;
    QString m_productName;
};

} // namespace app
