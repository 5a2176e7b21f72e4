#pragma once

#include <QString>

namespace ClientInfo {
// The client's one version: the same the program file carries in its version
// note; start-up logs it, the updater and the installer check are given it,
// and the lobby pages ask for it. Defined alone in its own source file, so
// that a program built at another version links its own definition instead.
extern const QString kVersion;
constexpr int kVersionCode = 2;
// The client's application name: it names the per-user data folder (below
// XDG_DATA_HOME), so whatever lays out a client's files uses it too.
inline const QString kApplicationName = QStringLiteral("TavroClient");
} // namespace ClientInfo
