#pragma once

#include "orbiversion.h"

#include <QString>

namespace ClientInfo {
// The client's one version: the same the program file carries in its version
// note; start-up logs it, the updater and the installer check are given it,
// and the lobby pages ask for it.
inline const QString kVersion = QStringLiteral(ORBI_PRODUCT_VERSION);
constexpr int kVersionCode = 2;
} // namespace ClientInfo
