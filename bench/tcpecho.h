#pragma once

// A plain TCP echo on loopback, the floor or the common server of the
// transport benchmarks.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

// Sends back whatever its one client writes.
class TcpEcho
{
public:
    TcpEcho()
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(m_listen, 1);
        getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            const int fd = accept(m_listen, nullptr, nullptr);
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::vector<char> buffer(256 * 1024);
            for (ssize_t got; (got = recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
                for (ssize_t sent = 0, count; sent < got; sent += count) {
                    count = send(fd, buffer.data() + sent, size_t(got - sent), MSG_NOSIGNAL);
                    if (count <= 0) {
                        ::close(fd);
                        return;
                    }
                }
            }
            ::close(fd);
        });
    }
    ~TcpEcho()
    {
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }

private:
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};
