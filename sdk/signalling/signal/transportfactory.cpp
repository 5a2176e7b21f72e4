#include "signal/transportfactory.h"

#include "signal/win/rtcsignal.h"

namespace zorvi {

std::unique_ptr<SignalTransport> DefaultTransportFactory::createTcp(RtcSignalObserve *observer,
                                                                    const std::list<ServerAddress> &servers)
{
    return std::make_unique<RtcSignal>(observer, servers);
}

std::unique_ptr<SignalTransport> DefaultTransportFactory::createUdp(RtcSignalObserve *,
                                                                    const std::list<ServerAddress> &)
{
    return nullptr;
}

} // namespace zorvi
