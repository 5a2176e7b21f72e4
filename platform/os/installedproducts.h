#pragma once

#include <QString>

#include <optional>

// The record of installed products that an installer keeps, looked up by a
// key: the product family's upgrade code, or the product's uninstall key.
class InstalledProducts
{
public:
    struct Product
    {
        QString name;
        QString code; // in braces
        QString displayVersion;
    };

    virtual ~InstalledProducts() = default;

    // The product installed under the upgrade code; nothing when there is none
    // or its record lacks a name or a code.
    virtual std::optional<Product> product(const QString &upgradeCode) = 0;
    // Records the version shown for the product; false when it was not written.
    virtual bool setDisplayVersion(const QString &upgradeCode, const QString &version) = 0;
};
