#pragma once

#include <QString>

// What the updater leaves beside its backup of an installation while an
// upgrade writes the product folder: the client reads it at start, so that
// an upgrade cut off half way is put right even when the updater was never
// started again. The updater's data folder is its own (named after the
// program), so these paths hold for the client and the updater alike.

// The updater's backup of the installation in productDir; it carries a copy
// of the updater.
QString updaterBackupDir(const QString &productDir);
// True when the marker file names this installation, not another of the
// same folder name (their backups share a name).
bool isMarkerOf(const QString &markerPath, const QString &productDir);
// True when the updater's in-use marker of this installation is there.
bool isUpgradeUnfinished(const QString &productDir);
