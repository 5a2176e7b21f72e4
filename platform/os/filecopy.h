#pragma once

#include <QString>
#include <QStringList>

// Moves and copies of single files that never replace what already has the
// target's name. A failed call leaves errno as the failing step set it.

// Renames from to to; false when to exists (or the two are on different
// file systems, errno EXDEV).
bool renameNoReplace(const QString &from, const QString &to);

// Copies a regular file, mode bits included, to a target name that must not
// exist yet. The target appears whole or not at all: the bytes go to a
// temporary file beside it that is renamed at the end. The kernel copies
// where it can (copy_file_range), else the bytes pass through a buffer.
bool copyFileNoReplace(const QString &source, const QString &target);

// The temporary files in folder of copies that never ended: a process cut
// off in the middle of a copy leaves its temporary file behind. Whoever
// removes them must know that no copy into folder runs meanwhile.
QStringList unfinishedCopies(const QString &folder);
