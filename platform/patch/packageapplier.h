#pragma once

#include "patchpackage.h"

#include <QString>

namespace patch {

// Writes the new folder the package describes into outDir, reading the old
// folder only. outDir is made when missing; an existing one must be empty
// unless force is set, which empties it first. Every file written is checked
// against its digest. Done only when all of it is right; error says why not.
ExitCode applyPackage(const PackageFile &package, const QString &oldDir, const QString &outDir, bool force,
                      QString *error);
ExitCode applyPackage(const QString &packagePath, const QString &oldDir, const QString &outDir, bool force,
                      QString *error);

} // namespace patch
