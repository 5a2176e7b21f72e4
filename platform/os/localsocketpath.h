#pragma once

#include <QString>

// Where a local socket called name in folder lives: folder/name while that
// path fits a socket address; past that, a short name made from the whole
// path, in a folder of this user's alone under /tmp. Both ends of a link use
// the path as it is returned. When that folder cannot be used, the path
// given, with the reason in *error (listening on it then fails).
QString localSocketPath(const QString &folder, const QString &name, QString *error);
