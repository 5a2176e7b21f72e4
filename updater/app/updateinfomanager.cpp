#include "updateinfomanager.h"

#include "utility/processutils.h"
#include "utility/signatures.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace app {

namespace {

void critical(const QString &message)
{
    qCritical().noquote() << message;
}

bool hasAll(const QJsonObject &object, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        if (!object.contains(QLatin1String(key)))
            return false;
    }
    return true;
}

bool isSha256(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return hex.match(text).hasMatch();
}

// What the log shows of a document: its start, enough to tell one from
// another, and its size when that is not all of it.
QString shownPrefix(const QByteArray &bytes)
{
    constexpr int kShownBytes = 2048;
    if (bytes.size() <= kShownBytes)
        return QString::fromUtf8(bytes);
    return QStringLiteral("%1... (%2 bytes)").arg(QString::fromUtf8(bytes.left(kShownBytes))).arg(bytes.size());
}

} // namespace

UpdateInfoManager::UpdateInfoManager() = default;

void UpdateInfoManager::setSignatureKey(const QByteArray &publicKey, const QString &productName)
{
    m_publicKey = publicKey;
    m_productName = productName;
}

bool UpdateInfoManager::parseUpdateInfo(const QString &path)
{
    if (!QFile::exists(path)) {
        critical(QStringLiteral("update config path is invalid"));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        critical(QStringLiteral("open config file failed"));
        return false;
    }
    // One byte past the bound is enough to refuse it.
    return parseDocument(file.read(kMaxDocumentBytes + 1));
}

bool UpdateInfoManager::parseDocument(const QByteArray &bytes)
{
    if (bytes.size() > kMaxDocumentBytes) {
        critical(QStringLiteral("update config refused, larger than %1 bytes").arg(kMaxDocumentBytes));
        return false;
    }
    const QString content = shownPrefix(bytes);
    qInfo().noquote() << QStringLiteral("updateinfo config, content:%1").arg(content);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        critical(QStringLiteral("parse json config failed, error:%1").arg(error.errorString()));
        return false;
    }
    if (!document.isObject()) {
        critical(QStringLiteral("config is not json object, content:%1").arg(content));
        return false;
    }
    const QJsonObject top = document.object();
    if (!hasAll(top, {"strategy", "config"})) {
        critical(QStringLiteral("doc is invalid, content:%1").arg(content));
        return false;
    }
    const QJsonObject strategy = top.value(QStringLiteral("strategy")).toObject();
    if (!strategy.contains(QStringLiteral("force"))) {
        critical(QStringLiteral("strategy is invalid, content:%1").arg(content));
        return false;
    }
    m_isForceUpdate = strategy.value(QStringLiteral("force")).toBool();

    const QJsonObject config = top.value(QStringLiteral("config")).toObject();
    if (!hasAll(config, {"name", "version", "content", "title", "package"})) {
        critical(QStringLiteral("config is invalid, content:%1").arg(content));
        return false;
    }
    if (config.contains(QStringLiteral("product_url")))
        m_productUrl = config.value(QStringLiteral("product_url")).toString();
    m_name = config.value(QStringLiteral("name")).toString();
    m_version = config.value(QStringLiteral("version")).toString();
    m_title = config.value(QStringLiteral("title")).toString();

    if (compareVersion(m_installedVersion, m_version) >= 0) {
        critical(QStringLiteral("current version is equal or greater than target version! current version: %1, "
                                "target version: %2")
                     .arg(m_installedVersion, m_version));
        return false;
    }

    const QJsonObject display = config.value(QStringLiteral("content")).toObject();
    if (!hasAll(display, {"en", "cn"})) {
        critical(QStringLiteral("display content is invalid, content:%1").arg(content));
        return false;
    }
    m_displayContent.insert(QStringLiteral("cn"), display.value(QStringLiteral("cn")).toString());
    m_displayContent.insert(QStringLiteral("en"), display.value(QStringLiteral("en")).toString());

    const QJsonObject packages = config.value(QStringLiteral("package")).toObject();
    const QJsonValue upgrades = packages.value(QStringLiteral("upgrade_packages"));
    if (upgrades.isArray()) {
        const QJsonArray elements = upgrades.toArray();
        for (const QJsonValue &element : elements) {
            const QJsonObject object = element.toObject();
            auto package = std::make_shared<PackageInfo>();
            const QString versionRequired = object.value(QStringLiteral("version_required")).toString();
            if (!hasAll(object, {"download_url", "version_required"})
                || !checkPackage(QStringLiteral("upgrade package for %1").arg(versionRequired), object,
                                 package.get())) {
                critical(QStringLiteral("config upgradepackages is invalid, content:%1").arg(content));
                m_upgradePackages.clear();
                return false;
            }
            package->versionRequired = versionRequired;
            m_upgradePackages.insert(versionRequired, package);
        }
    }
    if (!packages.contains(QStringLiteral("full_package"))) {
        critical(QStringLiteral("config doesn't have fullpackage, content:%1").arg(content));
        return false;
    }
    m_fullPackage = std::make_shared<PackageInfo>();
    const QJsonObject full = packages.value(QStringLiteral("full_package")).toObject();
    if (!full.contains(QStringLiteral("download_url"))
        || !checkPackage(QStringLiteral("full package"), full, m_fullPackage.get())) {
        critical(QStringLiteral("config upgradepackage is invalid, content:%1").arg(content));
        return false;
    }
    return true;
}

bool UpdateInfoManager::checkPackage(const QString &label, const QJsonObject &object, PackageInfo *package) const
{
    package->downloadUrl = object.value(QStringLiteral("download_url")).toString();
    const QString sha256 = object.value(QStringLiteral("sha256")).toString();
    if (!isSha256(sha256)) {
        critical(QStringLiteral("package sha256 is missing or invalid, package:%1").arg(label));
        return false;
    }
    package->sha256 = sha256.toLower();
    if (m_publicKey.isEmpty())
        return true;
    const QByteArray signature
        = QByteArray::fromBase64(object.value(QStringLiteral("signature")).toString().toLatin1(),
                                 QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray signedText = QStringLiteral("%1|%2|%3").arg(m_productName, m_version, package->sha256).toUtf8();
    if (!utility::verifyEd25519(m_publicKey, signedText, signature)) {
        critical(QStringLiteral("package signature is missing or invalid, package:%1").arg(label));
        return false;
    }
    return true;
}

QString UpdateInfoManager::displayContent(const QString &language) const
{
    const auto found = m_displayContent.constFind(language);
    if (found != m_displayContent.constEnd())
        return *found;
    critical(QStringLiteral("updateinfo manager display content language is invalid, language:%1").arg(language));
    return QString();
}

UpdateInfoManager::PackageInfo *UpdateInfoManager::upgradePackage(const QString &version) const
{
    return m_upgradePackages.value(version).get();
}

} // namespace app
