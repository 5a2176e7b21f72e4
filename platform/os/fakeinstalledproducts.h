#pragma once

#include "installedproducts.h"

#include <QMap>

// Holds the products a test puts in; records every version written.
class FakeInstalledProducts : public InstalledProducts
{
public:
    QMap<QString, Product> products; // by upgrade code
    bool writable = true;

    std::optional<Product> product(const QString &upgradeCode) override
    {
        const auto found = products.constFind(upgradeCode);
        if (found == products.constEnd())
            return std::nullopt;
        return *found;
    }
    bool setDisplayVersion(const QString &upgradeCode, const QString &version) override
    {
        if (!writable)
            return false;
        products[upgradeCode].displayVersion = version;
        return true;
    }
};
