#pragma once

#include <QString>

#include <memory>

// Makes the fonts of a font file available to this program for the rest of
// its run, and takes them away again.
class FontRegistry
{
public:
    virtual ~FontRegistry() = default;

    // False when the file holds no font the system can use.
    virtual bool addFontFile(const QString &path) = 0;
    // False when the file's fonts were not added, or could not be removed.
    virtual bool removeFontFile(const QString &path) = 0;
};

// The platform's registry.
std::unique_ptr<FontRegistry> createFontRegistry();
