#pragma once

#include "datagramloss.h"
#include "udp/datagrambatch.h"
#include "udpaddress.h"

#include <functional>
#include <map>

namespace sdkserver {

// Datagrams a loop turn sends, gathered and handed to the kernel together:
// on loopback each system call and each trip through the stack costs about
// as much as the datagram it carries. The loss applies as each datagram is
// added.
//
// A datagram goes only to an address the server still serves: a client's
// socket may close and another user's program bind its port while the
// server still owes it datagrams. Each address is asked once a turn, before
// its first datagram of the turn, so a busy client costs one question per
// turn rather than one per datagram. For one thread.
class DatagramOutbox
{
public:
    // Whether the program at the address is served; unset: everyone is.
    using Serves = std::function<bool(const UdpAddress &to)>;

    DatagramOutbox(int fd, DatagramLoss &loss, Serves serves = {});

    // False, sending nothing, when `to` is no longer served.
    bool add(const char *data, size_t size, const UdpAddress &to);
    // Whether `to` is served, as asked this turn.
    bool serves(const UdpAddress &to);
    // Sends what the turn gathered; the next turn asks anew.
    void flush();

private:
    DatagramLoss &m_loss;
    Serves m_serves;
    zorvi::DatagramSendBatch m_batch;
    std::map<UdpAddress, bool> m_servedThisTurn;
};

} // namespace sdkserver
