/*
 * Talks to a loopback server over a blocking socket, repeating short sends and receives until the
 * whole count is done. write takes bytes that need not form a frame, while readFrame expects a
 * header and then its body. The free functions build whole frames and bare headers for it.
 */
#include "rawtcpclient.h"

#include "signal/signalframe.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sdkservertest {

RawTcpClient::RawTcpClient(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connect, because on Linux the send timeout bounds connecting too.
    timeval timeout {20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    // On failure m_fd stays -1, which connected reports and the destructor skips.
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        m_fd = fd;
    else
        ::close(fd);
}

RawTcpClient::~RawTcpClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RawTcpClient::write(const std::string &bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed connection fail here instead of raising SIGPIPE,
        // which would end the test program.
        const ssize_t count = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += size_t(count);
    }
    return true;
}

bool RawTcpClient::sendFrame(uint8_t type, const std::string &body)
{
    return write(frameBytes(type, body));
}

std::optional<RawTcpClient::Frame> RawTcpClient::readFrame()
{
    char header[zorvi::SignalFrame::headerSize];
    if (!readExactly(header, sizeof header))
        return std::nullopt;
    const int32_t length = zorvi::SignalFrame::bodyLength(header);
    // Checked before the string is made, since a negative length would turn into a huge size_t.
    if (length < 0 || length > zorvi::SignalFrame::maxBodySize)
        return std::nullopt;
    Frame frame {uint8_t(header[0]), std::string(size_t(length), '\0')};
    if (!readExactly(frame.body.data(), frame.body.size()))
        return std::nullopt;
    return frame;
}

bool RawTcpClient::skip(size_t count)
{
    char buffer[65536];
    while (count > 0) {
        // The min keeps bytes after the skipped range unread: for 70000, at most 65536 are asked
        // for first, then only the rest.
        const ssize_t got = recv(m_fd, buffer, std::min(count, sizeof buffer), 0);
        if (got <= 0)
            return false;
        count -= size_t(got);
    }
    return true;
}

bool RawTcpClient::waitForClose()
{
    char buffer[65536];
    for (;;) {
        const ssize_t count = recv(m_fd, buffer, sizeof buffer, 0);
        // 0 is an orderly close; a timeout or reset gives a negative count and so false.
        if (count <= 0)
            return count == 0;
    }
}

void RawTcpClient::shrinkReceiveBuffer()
{
    const int size = 4096;
    setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

bool RawTcpClient::readExactly(char *into, size_t count)
{
    size_t got = 0;
    while (got < count) {
        const ssize_t n = recv(m_fd, into + got, count - got, 0);
        if (n <= 0)
            return false;
        got += size_t(n);
    }
    return true;
}

std::string frameBytes(uint8_t type, const std::string &body)
{
    return zorvi::SignalFrame::build(type, body);
}

std::string headerBytes(uint8_t type, uint32_t length)
{
    std::string bytes(1, char(type));
    // The length goes lowest byte first: 0x01020304 becomes 04 03 02 01 after the type byte.
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(char((length >> shift) & 0xFF));
    return bytes;
}

} // namespace sdkservertest
