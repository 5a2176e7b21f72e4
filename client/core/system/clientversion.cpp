#include "system/clientversion.h"

#include "orbiversion.h"

// A program built at another version defines ORBI_CLIENT_VERSION and compiles
// this file itself; nothing else may live here, or the library's copy would
// be linked as well.
#ifndef ORBI_CLIENT_VERSION
#define ORBI_CLIENT_VERSION ORBI_PRODUCT_VERSION
#endif

namespace ClientInfo {
const QString kVersion = QStringLiteral(ORBI_CLIENT_VERSION);
} // namespace ClientInfo
