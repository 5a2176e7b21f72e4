#pragma once

#include <QMap>
#include <QString>

// The version texts a program file carries ("ProductVersion", "FileVersion"),
// read from the file without running it.
class VersionResource
{
public:
    virtual ~VersionResource() = default;

    // Every key and value the file's version record holds. False when the
    // file cannot be read or carries no well-formed record; strings is then
    // left as it was.
    virtual bool readStrings(const QString &path, QMap<QString, QString> *strings) = 0;
};
