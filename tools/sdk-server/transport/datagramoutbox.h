#pragma once

#include "datagramloss.h"
#include "udpaddress.h"

#include <vector>

namespace sdkserver {

// Datagrams a loop turn sends, gathered and handed to the kernel in as few
// calls as it takes: on loopback each system call costs about as much as the
// datagram it carries. The loss applies as each datagram is added. For one
// thread.
class DatagramOutbox
{
public:
    DatagramOutbox(int fd, DatagramLoss &loss);

    void add(const char *data, size_t size, const UdpAddress &to);
    void flush();

private:
    struct Datagram
    {
        UdpAddress to;
        std::vector<char> bytes;
    };

    int m_fd;
    DatagramLoss &m_loss;
    std::vector<Datagram> m_queued;
    size_t m_count = 0;
};

} // namespace sdkserver
