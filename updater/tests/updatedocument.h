#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

class SigningKey;

// Update-information documents for tests: a well-formed one offering a
// version, and edits of single members.
namespace updatedocument {

struct Package
{
    QString url;
    QString versionRequired; // empty: the full package
    QString sha256 = QString(64, QLatin1Char('a'));
};

// A full package at url with the default digest.
Package fullPackage(const QString &url);
QJsonObject make(const QString &version, const Package &full, const QList<Package> &upgrades = {}, bool force = false);
// Sets (or, with an undefined value, removes) the member at path.
QJsonObject edit(const QJsonObject &document, const QStringList &path, const QJsonValue &value);
// Signs every package for productName at the document's version.
QJsonObject signPackages(const QJsonObject &document, const SigningKey &key, const QString &productName);
QByteArray text(const QJsonObject &document);

} // namespace updatedocument
