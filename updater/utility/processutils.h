#pragma once

#include <QRect>
#include <QString>

class SysProbe;
class VersionResource;
class WindowControl;

// Version texts of program files, version order, and a few window and screen
// queries. The outside facts come through the platform interfaces handed in.

// The value of key in the file's version record. False for an empty key or
// path, a key longer than 102 units, or a file without a record; true with
// value untouched when the record lacks the key.
bool getVersionInfoString(VersionResource &resource, const QString &key, const QString &path, QString *value);
// "ProductVersion" of the file; empty when it has none.
QString getProductVersion(VersionResource &resource, const QString &path);
// "FileVersion" of the file as four numbers; empty, with a critical line,
// when it has none.
QString getFileVersion(VersionResource &resource, const QString &path);
// "<major>.<minor>.<build>" of the running system.
QString getSystemVersion(SysProbe &probe);
// The sign tells the order of two dotted versions: negative when a is lower.
// Numbers are read from the start up to the first character that cannot
// continue them; a text without a leading number is lower than any version,
// and 1.3 is lower than 1.3.0.
int compareVersion(const QString &a, const QString &b);
// The frame of the window whose handle is given as decimal text.
bool windowRectFromHandle(WindowControl &windows, const QString &handleText, QRect *rect);
bool sendCopyData(WindowControl &windows, const QString &handleText, int dataId, const QString &text);

namespace utility {
int screenWidth(WindowControl &windows);
int screenHeight(WindowControl &windows);
bool isScreen16x9(WindowControl &windows);
bool isScreen4x3(WindowControl &windows);
} // namespace utility
