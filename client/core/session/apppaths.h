#pragma once

#include <QString>

// Where the client keeps its files. Every function computes its text anew on
// each call (the signed-in user may change between calls); none creates a
// folder except userSettingsFile, which seeds the user's settings on first use.
QString appDir();
QString appDataDir();
QString userDir();
QString videoDir();
QString shapesDir();
QString miniShapesDir();
QString userTempDir();
// Where installers from the update service land: a folder of their own in
// the user's data, so a name the service gives never reaches the program's
// files.
QString installerDir();
// The user's folder of one lesson room: userDir() + "/" + the room id with
// "|" as "-", made one safe folder name, so it never leaves the user's
// folder. Empty, with a warning logged, for an empty room id: there is no
// such folder to read, write or remove.
QString userRoomDir(const QString &roomId);
// The same below a given data folder: "<dataDir>/User/<userId>/<room>".
QString userRoomDir(const QString &dataDir, const QString &userId, const QString &roomId);
// Where what an account did waits on disk until the services take it (a
// class end, board changes): "<appDataDir>/User/<userId>/waiting", the
// user's alone. Empty for an empty user id.
QString userWaitingDir(const QString &userId);
QString appSettingsFile();
QString userSettingsFile();

// Tests point the application folder somewhere of their own; an empty text
// goes back to the folder of the running program. The data folder follows
// the platform's per-user location (XDG_DATA_HOME on Linux).
void setAppDirOverride(const QString &dir);
