#include "outgoingframe.h"

#include "signal/signalframe.h"
#include "transportlog.h"

namespace sdkserver {

std::optional<std::string> outgoingFrame(const std::string &peer, uint8_t type, const std::string &body)
{
    if (body.size() > size_t(zorvi::SignalFrame::maxBodySize)) {
        transportLog(peer + ": frame of type " + std::to_string(type) + " with " + std::to_string(body.size())
                     + " bytes not sent, the most is " + std::to_string(zorvi::SignalFrame::maxBodySize));
        return std::nullopt;
    }
    return zorvi::SignalFrame::build(type, body);
}

} // namespace sdkserver
