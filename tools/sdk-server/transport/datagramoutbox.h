#pragma once

#include "datagramloss.h"
#include "udp/datagrambatch.h"
#include "udpaddress.h"

#include <functional>
#include <map>
#include <utility>
#include <vector>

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
// turn rather than one per datagram; addresses the turn will want may be
// asked together, as one question. An answer is not kept past its turn: the
// kernel tells of a socket's end only after its port is free for another to
// take (tens of microseconds later, hundreds of milliseconds on a busy
// machine), so no news of an end is no proof the owner is the same. For one
// thread.
class DatagramOutbox
{
public:
    // Whether the programs at the addresses are served, in their order;
    // unset: everyone is.
    using Serves = std::function<std::vector<bool>(const std::vector<UdpAddress> &to)>;

    // Addresses asked about along with any the turn has not asked about yet.
    using AskedAlong = std::function<std::vector<UdpAddress>()>;

    DatagramOutbox(int fd, DatagramLoss &loss, Serves serves = {});
    void setAskedAlong(AskedAlong along) { m_askedAlong = std::move(along); }

    // False, sending nothing, when `to` is no longer served.
    bool add(const char *data, size_t size, const UdpAddress &to);
    // Whether `to` is served, as asked this turn.
    bool serves(const UdpAddress &to);
    // Asks at once about those of the addresses not yet asked this turn.
    void ask(const std::vector<UdpAddress> &addresses);
    // Sends what the turn gathered; the next turn asks anew.
    void flush();

private:
    DatagramLoss &m_loss;
    Serves m_serves;
    AskedAlong m_askedAlong;
    zorvi::DatagramSendBatch m_batch;
    std::map<UdpAddress, bool> m_servedThisTurn;
};

} // namespace sdkserver
