#pragma once

#include <QString>
#include <QStringList>

// Unpacks a zip archive into a folder; true when every entry was written.
// An archive with an entry that would land outside the folder (absolute,
// "..", a link) is refused whole, before anything is written.
bool extractZip(const QString &zipFile, const QString &destinationFolder);
// Writes the files into a new archive, each under its own name (no folders);
// false at the first file that cannot be added, or for a path longer than
// 511 units. What was written so far stays on disk.
bool zipFiles(const QStringList &files, const QString &zipFile);
