#pragma once

#include <QByteArray>

namespace utility {

// True when signature is a valid Ed25519 signature of message under the raw
// 32-byte public key. Any malformed input is simply false.
bool verifyEd25519(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);

} // namespace utility
