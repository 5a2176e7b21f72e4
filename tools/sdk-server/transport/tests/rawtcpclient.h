#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sdkservertest {

// A blocking TCP client on 127.0.0.1 that writes any bytes and reads frames
// back, each read bounded by a generous timeout.
class RawTcpClient
{
public:
    struct Frame
    {
        uint8_t type;
        std::string body;
    };

    explicit RawTcpClient(int port);
    ~RawTcpClient();
    RawTcpClient(const RawTcpClient &) = delete;
    RawTcpClient &operator=(const RawTcpClient &) = delete;

    bool connected() const { return m_fd >= 0; }
    bool write(const std::string &bytes);
    bool sendFrame(uint8_t type, const std::string &body);
    // The next frame, or nothing when the server closed or the time ran out.
    std::optional<Frame> readFrame();
    // Reads and drops this many bytes; false when the server closed first.
    bool skip(size_t count);
    // Whether the server closed the connection (after any frames still due).
    bool waitForClose();
    // A small receive buffer makes the server's writes pile up.
    void shrinkReceiveBuffer();

private:
    bool readExactly(char *into, size_t count);

    int m_fd = -1;
};

std::string frameBytes(uint8_t type, const std::string &body);
// A header announcing `length` (any 32-bit value) with no body.
std::string headerBytes(uint8_t type, uint32_t length);

} // namespace sdkservertest
