#include "signal/transportfactory.h"

#include "signal/tcp/rtcsignal.h"
#include "udp/udpkcpsession.h"

namespace zorvi {

std::unique_ptr<SignalTransport> DefaultTransportFactory::createTcp(RtcSignalObserve *observer,
                                                                    const std::list<ServerAddress> &servers)
{
    return std::make_unique<RtcSignal>(observer, servers);
}

std::unique_ptr<SignalTransport> DefaultTransportFactory::createUdp(RtcSignalObserve *observer,
                                                                    const std::list<ServerAddress> &servers)
{
    return std::make_unique<UdpKcpSession>(observer, servers);
}

} // namespace zorvi
