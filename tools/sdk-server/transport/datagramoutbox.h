#pragma once

#include "datagramloss.h"
#include "udp/datagrambatch.h"
#include "udpaddress.h"

namespace sdkserver {

// Datagrams a loop turn sends, gathered and handed to the kernel together:
// on loopback each system call and each trip through the stack costs about
// as much as the datagram it carries. The loss applies as each datagram is
// added. For one thread.
class DatagramOutbox
{
public:
    DatagramOutbox(int fd, DatagramLoss &loss);

    void add(const char *data, size_t size, const UdpAddress &to);
    void flush();

private:
    DatagramLoss &m_loss;
    zorvi::DatagramSendBatch m_batch;
};

} // namespace sdkserver
