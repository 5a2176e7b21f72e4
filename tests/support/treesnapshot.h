#pragma once

#include <QMap>
#include <QString>

// Every entry under folder, hidden ones included, by relative path: "dir",
// "link:<link text>", or "file:<mode bits in octal>:<bytes>" (the MD5 in hex
// instead of the bytes for files over 64 bytes), so that two trees compare
// with one QCOMPARE.
QMap<QString, QString> treeSnapshot(const QString &folder);
