#pragma once

#include <QString>

// Small helpers the whole client shares. Folder and file helpers are in
// fileutils.h, screen scaling in screenscale.h, images in imageutils.h.

// A new random UUID in braced text form: "{" 8-4-4-4-12 lower-case hex "}".
QString createUuidString();

// The machine's MAC address as twelve hex digits without separators; empty
// when no interface qualifies (see tavroGetSysInfo).
QString getMacAddress();

// False on the one machine address known to render multisampled OpenGL
// badly; the board views then do without multisampling.
bool isMacAllowed();

// Adds the font file to the application's fonts and stores its first family
// in *family (left alone on failure).
bool loadFontFamily(const QString &fontFilePath, QString *family);

// The text with every "|" replaced by "-".
QString pipeToDash(const QString &text);

// Opens the address, parsed leniently, with the desktop's default handler.
void openUrlExternally(const QString &url);

// Returns after ms milliseconds, handling the application's events meanwhile.
void waitWithEvents(int ms);
