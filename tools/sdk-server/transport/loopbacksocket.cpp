/*
 * Opens listening or datagram sockets on the IPv4 loopback address and builds or prints such
 * addresses. bindLoopback checks the port, creates the socket, sets its options and then binds; a
 * failure on the way is logged and leaves no descriptor open.
 */
#include "loopbacksocket.h"

#include "transportlog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace sdkserver {

int bindLoopback(int type, int port, int &boundPort, const std::string &what, int receiveBufferBytes)
{
    if (port < 0 || port > 65535) {
        transportLog(what + ": port " + std::to_string(port) + " out of range");
        return -1;
    }
    const int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        transportLog(what + ": socket: " + std::strerror(errno));
        return -1;
    }
    // A restarted server takes its TCP port back at once; on UDP the same
    // option would let two servers share a port.
    const int on = 1;
    if (type == SOCK_STREAM)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Set before bind and listen; the result is not checked, so a refused size does not stop the
    // start.
    if (receiveBufferBytes > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    socklen_t length = sizeof address;
    // The chain stops at the first failure, and a datagram socket skips listen. getsockname
    // overwrites address, so a request for port 0 comes back with the port the system chose.
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || (type == SOCK_STREAM && listen(fd, 64) != 0)
        || getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        transportLog(what + ": cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno));
        ::close(fd);
        return -1;
    }
    boundPort = ntohs(address.sin_port);
    return fd;
}

std::string addressText(const sockaddr_in &address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

sockaddr_storage loopbackSocketAddress(int port)
{
    // Zeroed whole, so the bytes past the sockaddr_in are zero too.
    sockaddr_storage storage {};
    auto &address = reinterpret_cast<sockaddr_in &>(storage);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    return storage;
}

} // namespace sdkserver
