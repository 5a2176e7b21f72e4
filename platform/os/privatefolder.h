#pragma once

#include <QString>

// A folder, not a link, owned by this user, that no one else may enter.
bool isUsersAlone(const QString &folder);

// Makes the folder when it is missing (this user's alone). False, with the
// reason in *error, when it cannot be made or is not the user's alone (a
// link, or another user's).
bool makeUsersFolder(const QString &folder, QString *error);
