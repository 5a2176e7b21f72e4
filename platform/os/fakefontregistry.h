#pragma once

#include "fontregistry.h"

#include <QStringList>

// Records the calls and answers with what a test sets.
class FakeFontRegistry : public FontRegistry
{
public:
    QStringList added; // every path given to addFontFile, oldest first
    QStringList removed; // every path given to removeFontFile, oldest first
    bool addResult = true;
    bool removeResult = true;

    bool addFontFile(const QString &path) override
    {
        added << path;
        return addResult;
    }
    bool removeFontFile(const QString &path) override
    {
        removed << path;
        return removeResult;
    }
};
