#pragma once

#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace sdkserver {

// A non-blocking socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound to
// 127.0.0.1:`port` (0: the system chooses), or -1 with a log line naming
// `what`. `boundPort` receives the port it got; `receiveBufferBytes` > 0
// asks for a receive buffer of that size.
int bindLoopback(int type, int port, int &boundPort, const std::string &what, int receiveBufferBytes = 0);

// "127.0.0.1:40312"
std::string addressText(const sockaddr_in &address);
// 127.0.0.1:`port`, as the kernel's tables name a server's end.
sockaddr_storage loopbackSocketAddress(int port);

} // namespace sdkserver
