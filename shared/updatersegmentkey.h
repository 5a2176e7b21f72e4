#pragma once

#include <QString>

// The native key of the one-byte shared-memory segment the updater holds
// while it runs for a role; the client looks for it at start. The key is
// the path of the segment's key file in a folder that is the user's alone:
// XDG_RUNTIME_DIR when it is, else "tcupdate-<uid>" in the temporary
// folder. No other user can make a file there, so none can take the key
// first.
QString updaterSegmentKey(const QString &role);

// For the one who creates the segment: makes the key file's folder when it
// is missing. False, with the reason in *error, when it cannot be made or is
// not the user's alone (a link, or another user's).
bool makeUpdaterSegmentFolder(const QString &key, QString *error);
