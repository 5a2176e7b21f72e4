#pragma once

#include <cstddef>
#include <string>

namespace sdkserver {

// `bytes` bytes from the system's cryptographic source as lower-case hex
// text: for what a stranger must not foretell, such as session tokens. The
// server cannot go on without that source, so a system that refuses it ends
// the program with a log line.
std::string secureRandomHex(size_t bytes);

} // namespace sdkserver
