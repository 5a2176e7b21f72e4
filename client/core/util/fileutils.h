#pragma once

#include <QString>

// Folder and file helpers. They report failure only through their result.

// True when the folder exists; otherwise, when create is set, makes it with
// all missing parents, each the user's alone (0700), and reports whether
// that worked.
bool ensureDir(const QString &path, bool create);

// ensureDir, and a folder that was there already made the user's alone too.
bool ensurePrivateDir(const QString &path);

// True when the folder exists; otherwise makes its parent (the text before
// the last "/") the same way and then the folder itself. A missing path
// without "/" gives false.
bool makeDirPath(const QString &path);

// Copies the tree below source into target (made when missing). Without
// replace, a file that already exists in target fails the copy; with it, the
// old file gives way only once its copy is complete. Hidden entries are not
// copied. A target inside source is refused. Links inside source are copied
// as links, never followed.
bool copyDir(const QString &source, const QString &target, bool replace);

// Deletes everything inside the folder (hidden entries stay). False for an
// empty path, for a path that is a link, or when any deletion failed; true
// when the folder is missing. Links inside are removed themselves, never
// followed.
bool clearDir(const QString &path);

// clearDir, then the folder itself; true when it did not exist, false for
// an empty path. A path that is a link removes the link only.
bool removeDir(const QString &path);

// Writes the text as UTF-8 to filePath, creating its folder when missing.
// The old content is replaced only once the new one is completely written.
bool saveDataToFile(const QString &filePath, const QString &content);
