#pragma once

#include "udpaddress.h"

#include <cstdint>

namespace sdkserver {

// 127.0.0.1 at `port`, as a sender a table test feeds datagrams from.
UdpAddress loopbackAddress(uint16_t port);

} // namespace sdkserver
