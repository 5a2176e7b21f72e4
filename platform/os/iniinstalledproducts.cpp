#include "iniinstalledproducts.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

// A group name must not be able to reach another group or the file's layout:
// letters, digits and the marks of product codes and keys only.
bool isPlainCode(const QString &upgradeCode)
{
    if (upgradeCode.isEmpty())
        return false;
    for (const QChar c : upgradeCode) {
        const bool mark
            = c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('{') || c == QLatin1Char('}');
        if (c.unicode() > 0x7f || !(c.isLetterOrNumber() || mark))
            return false;
    }
    return true;
}

} // namespace

IniInstalledProducts::IniInstalledProducts(const QString &folder)
    : m_path(QDir(folder).filePath(QStringLiteral("installed-products.ini")))
{ }

std::optional<InstalledProducts::Product> IniInstalledProducts::product(const QString &upgradeCode)
{
    if (!isPlainCode(upgradeCode))
        return std::nullopt;
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.beginGroup(upgradeCode);
    Product found {settings.value(QStringLiteral("ProductName")).toString(),
                   settings.value(QStringLiteral("ProductCode")).toString(),
                   settings.value(QStringLiteral("DisplayVersion")).toString()};
    if (found.name.isEmpty() || found.code.isEmpty())
        return std::nullopt;
    return found;
}

bool IniInstalledProducts::setDisplayVersion(const QString &upgradeCode, const QString &version)
{
    if (!isPlainCode(upgradeCode) || !QDir().mkpath(QFileInfo(m_path).path()))
        return false;
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    settings.setValue(upgradeCode + QStringLiteral("/DisplayVersion"), version);
    settings.sync();
    return settings.status() == QSettings::NoError;
}
