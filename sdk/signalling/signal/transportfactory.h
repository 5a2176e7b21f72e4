#pragma once

#include "services/signaltransport.h"
#include "signal/serveraddress.h"

#include <list>
#include <memory>

namespace zorvi {

class RtcSignalObserve;

// Makes the signal manager's transports: the TCP client and the UDP session.
// Tests hand in doubles.
class TransportFactory
{
public:
    virtual ~TransportFactory() = default;
    virtual std::unique_ptr<SignalTransport> createTcp(RtcSignalObserve *observer,
                                                       const std::list<ServerAddress> &servers)
        = 0;
    virtual std::unique_ptr<SignalTransport> createUdp(RtcSignalObserve *observer,
                                                       const std::list<ServerAddress> &servers)
        = 0;
};

// TCP through RtcSignal, UDP through UdpKcpSession.
class DefaultTransportFactory : public TransportFactory
{
public:
    std::unique_ptr<SignalTransport> createTcp(RtcSignalObserve *observer,
                                               const std::list<ServerAddress> &servers) override;
    std::unique_ptr<SignalTransport> createUdp(RtcSignalObserve *observer,
                                               const std::list<ServerAddress> &servers) override;
};

} // namespace zorvi
