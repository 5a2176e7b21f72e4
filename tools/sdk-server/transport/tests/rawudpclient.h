#pragma once

#include <optional>
#include <string>

namespace sdkservertest {

// A UDP socket on 127.0.0.1 that sends datagrams to one server port and
// waits for what comes back.
class RawUdpClient
{
public:
    // Over `fd` when one is given (a socket made elsewhere).
    explicit RawUdpClient(int serverPort, int fd = -1);
    ~RawUdpClient();
    RawUdpClient(const RawUdpClient &) = delete;
    RawUdpClient &operator=(const RawUdpClient &) = delete;

    bool send(const std::string &datagram);
    // The next datagram, or nothing after timeoutMs.
    std::optional<std::string> receive(int timeoutMs = 5000);
    // The port of its socket on 127.0.0.1.
    int localPort() const;

private:
    int m_fd = -1;
};

} // namespace sdkservertest
