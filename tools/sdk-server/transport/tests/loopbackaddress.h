#pragma once

#include "udpaddress.h"

#include <cstdint>

namespace sdkserver {

// 127.0.0.`host` at `port`, as a sender a table test feeds datagrams from.
UdpAddress loopbackAddress(uint16_t port, uint8_t host = 1);
// The port socket `fd` is bound to; 0 when it cannot be read.
int boundPort(int fd);

} // namespace sdkserver
