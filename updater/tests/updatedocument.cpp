#include "updatedocument.h"

#include "signingkey.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace updatedocument {

namespace {

QJsonObject packageObject(const Package &package)
{
    QJsonObject object {{"download_url", package.url}, {"sha256", package.sha256}};
    if (!package.versionRequired.isEmpty())
        object.insert("version_required", package.versionRequired);
    return object;
}

QJsonValue editValue(const QJsonValue &current, const QStringList &path, int at, const QJsonValue &value)
{
    if (at == path.size())
        return value;
    if (current.isArray()) {
        QJsonArray array = current.toArray();
        const int index = path.at(at).toInt();
        array[index] = editValue(array.at(index), path, at + 1, value);
        return array;
    }
    QJsonObject object = current.toObject();
    const QJsonValue next = editValue(object.value(path.at(at)), path, at + 1, value);
    if (next.isUndefined())
        object.remove(path.at(at));
    else
        object.insert(path.at(at), next);
    return object;
}

QJsonObject signedPackage(QJsonObject package, const SigningKey &key, const QString &text)
{
    const QString sha256 = package.value("sha256").toString();
    package.insert("signature", QString::fromLatin1(key.sign((text + sha256).toUtf8()).toBase64()));
    return package;
}

} // namespace

Package fullPackage(const QString &url)
{
    Package package;
    package.url = url;
    return package;
}

QJsonObject make(const QString &version, const Package &full, const QList<Package> &upgrades, bool force)
{
    QJsonArray upgradeArray;
    for (const Package &package : upgrades)
        upgradeArray.append(packageObject(package));
    QJsonObject packages {{"full_package", packageObject(full)}};
    if (!upgrades.isEmpty())
        packages.insert("upgrade_packages", upgradeArray);
    return QJsonObject {
        {"strategy", QJsonObject {{"force", force}}},
        {"config",
         QJsonObject {{"name", "Orbi"},
                      {"version", version},
                      {"title", "Orbi " + version},
                      {"product_url", "https://orbi.example/download"},
                      {"content", QJsonObject {{"cn", "新版本 " + version}, {"en", "New in " + version}}},
                      {"package", packages}}},
    };
}

QJsonObject edit(const QJsonObject &document, const QStringList &path, const QJsonValue &value)
{
    return editValue(document, path, 0, value).toObject();
}

QJsonObject signPackages(const QJsonObject &document, const SigningKey &key, const QString &productName)
{
    const QJsonObject config = document.value("config").toObject();
    const QString prefix = QStringLiteral("%1|%2|").arg(productName, config.value("version").toString());
    QJsonObject packages = config.value("package").toObject();
    packages.insert("full_package", signedPackage(packages.value("full_package").toObject(), key, prefix));
    QJsonArray upgrades = packages.value("upgrade_packages").toArray();
    for (int i = 0; i < upgrades.size(); ++i)
        upgrades[i] = signedPackage(upgrades.at(i).toObject(), key, prefix);
    if (packages.contains("upgrade_packages"))
        packages.insert("upgrade_packages", upgrades);
    return edit(document, {"config", "package"}, packages);
}

QByteArray text(const QJsonObject &document)
{
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

} // namespace updatedocument
