#pragma once

#include "patchpackage.h"

#include <QString>

namespace patch {

// Writes a package that turns oldDir into newDir (an empty or missing oldDir
// gives a full package). Hidden entries are included; links are kept as
// links and must stay inside the tree. False with a reason on any fault.
bool makePackage(const QString &oldDir, const QString &newDir, const QString &packagePath, QString *error,
                 int level = 12);

// Writes a package from entries whose payload bytes are given (one per entry
// with a payload, in order); offsets and sizes are filled in. Tests use it
// to make packages the maker never would.
bool writePackage(const QString &packagePath, QList<Entry> entries, const QList<QByteArray> &payloads);

// A zstd frame of data, with prefix as its reference when not empty.
QByteArray compressFrame(const QByteArray &data, const QByteArray &prefix = QByteArray(), int level = 12);
// The payload of a file: one frame per block of kBlockBytes (the last may be
// shorter), each with the whole prefix as its reference.
QByteArray compressFrames(const QByteArray &data, const QByteArray &prefix = QByteArray(), int level = 12);

} // namespace patch
