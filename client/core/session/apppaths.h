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
QString appSettingsFile();
QString userSettingsFile();

// Tests point the application folder somewhere of their own; an empty text
// goes back to the folder of the running program. The data folder follows
// the platform's per-user location (XDG_DATA_HOME on Linux).
void setAppDirOverride(const QString &dir);
