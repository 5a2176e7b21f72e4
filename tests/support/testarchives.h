#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Zip archives a test lays out, entry by entry, names exactly as given (so
// hostile names such as "../x" can be written too).
struct TestZipEntry
{
    QString name;
    QByteArray bytes; // a link's target for a link
    bool isLink = false;
};

// False when the archive cannot be written.
bool writeTestZip(const QString &path, const QList<TestZipEntry> &entries);
