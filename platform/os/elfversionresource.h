#pragma once

#include "versionresource.h"

#include <QByteArray>

#include <functional>

// Reads the version note that orbi_version_note (cmake/OrbiVersion.cmake)
// embeds in a program: an ELF note of owner "Orbi" and type 1 whose
// descriptor holds NUL-terminated key and value texts in turn.
class ElfVersionResource : public VersionResource
{
public:
    bool readStrings(const QString &path, QMap<QString, QString> *strings) override;

    // The bytes [offset, offset + length) of an image; false when they are
    // not all there.
    using ByteSource = std::function<bool(quint64 offset, quint64 length, QByteArray *bytes)>;

    // The record in an image of imageSize bytes. Every offset and size the
    // image gives is checked against imageSize: an image that is cut, lies
    // about its layout or holds a malformed note gives false. Only the ELF
    // header, the section table and note sections are read.
    static bool parse(const ByteSource &source, quint64 imageSize, QMap<QString, QString> *strings);
    static bool parse(const QByteArray &image, QMap<QString, QString> *strings);
};
