#include "vqstreamlink.h"

#include "vqmediacallback.h"

namespace zorvi {

void VqStreamLink::succeeded(VqMediaCallback *callback, const std::string &id)
{
    move(State::Starting, State::Up, &VqMediaCallback::mediaSuccess, callback, id);
}

void VqStreamLink::lost(VqMediaCallback *callback, const std::string &id)
{
    move(State::Up, State::Down, &VqMediaCallback::mediaDisconnect, callback, id);
}

void VqStreamLink::back(VqMediaCallback *callback, const std::string &id)
{
    move(State::Down, State::Up, &VqMediaCallback::mediaConnect, callback, id);
}

void VqStreamLink::move(State from, State to, void (VqMediaCallback::*notice)(const std::string &),
                        VqMediaCallback *callback, const std::string &id)
{
    m_notices.change([&](const OrderedNotices::Queue &queue) {
        if (m_state != from)
            return;
        m_state = to;
        if (callback)
            queue([callback, notice, id] { (callback->*notice)(id); });
    });
}

} // namespace zorvi
