#pragma once

#include "installedproducts.h"

// The record as one INI file, "installed-products.ini" in a folder given at
// construction: one group per upgrade code with the keys ProductName,
// ProductCode and DisplayVersion.
class IniInstalledProducts : public InstalledProducts
{
public:
    explicit IniInstalledProducts(const QString &folder);

    std::optional<Product> product(const QString &upgradeCode) override;
    bool setDisplayVersion(const QString &upgradeCode, const QString &version) override;

    QString filePath() const { return m_path; }

private:
    QString m_path;
};
