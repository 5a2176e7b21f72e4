#pragma once

#include <QString>

// Why the archive at zipPath may not be unpacked into dirPath: an entry with
// an absolute name or a ".." segment, a symbolic link, or an entry whose
// target would land outside dirPath, also through a link that already exists
// there. The reason names the entry; empty when every entry may be unpacked.
// The client and the updater refuse hostile archives by this one rule,
// before anything is written.
QString checkZipEntries(const QString &zipPath, const QString &dirPath);
