/*
 * Counts losses and requested moves on one counter, so a pass is simply the count it began at, and
 * whatever is counted later keeps another one due. Each function changes the state and queues the
 * matching notice within one m_notices.change call. A pass taken from beginPass stays due until
 * back records its number, so a failed one needs no undoing.
 */
#include "vqstreamlink.h"

#include "vqmediacallback.h"

namespace zorvi {

namespace {

void tell(const OrderedNotices::Queue &queue, VqMediaCallback *callback,
          void (VqMediaCallback::*notice)(const std::string &), const std::string &id)
{
    if (callback)
        queue([callback, notice, id] { (callback->*notice)(id); });
}

} // namespace

void VqStreamLink::succeeded(VqMediaCallback *callback, const std::string &id)
{
    m_notices.change([&](const OrderedNotices::Queue &queue) {
        if (m_state != State::Starting)
            return;
        m_state = State::Up;
        tell(queue, callback, &VqMediaCallback::mediaSuccess, id);
    });
}

void VqStreamLink::lost(VqMediaCallback *callback, const std::string &id)
{
    m_notices.change([&](const OrderedNotices::Queue &queue) {
        // Counted before the state is checked, so a loss while starting or already down still
        // makes a pass due, though the host is told nothing.
        m_lastLoss = ++m_asked;
        if (m_state != State::Up)
            return;
        m_state = State::Down;
        m_toldLoss = m_lastLoss;
        tell(queue, callback, &VqMediaCallback::mediaDisconnect, id);
    });
}

void VqStreamLink::moveAsked()
{
    m_notices.change([&](const OrderedNotices::Queue &) { ++m_asked; });
}

bool VqStreamLink::passDue()
{
    return beginPass().has_value();
}

std::optional<VqStreamLink::Pass> VqStreamLink::beginPass()
{
    std::optional<Pass> pass;
    m_notices.change([&](const OrderedNotices::Queue &) {
        if (m_asked != m_answered)
            pass = m_asked;
    });
    return pass;
}

void VqStreamLink::back(VqMediaCallback *callback, const std::string &id, Pass pass)
{
    m_notices.change([&](const OrderedNotices::Queue &queue) {
        // Say a first loss was told and its pass is 1, and a second loss then raises m_asked and
        // m_lastLoss to 2. This call tells connect, then disconnect, and 2 against 1 leaves
        // another pass due.
        m_answered = pass;
        // A loss the host heard of while the pass ran is the next pass's to
        // answer.
        if (m_state != State::Down || m_toldLoss > pass)
            return;
        m_state = State::Up;
        tell(queue, callback, &VqMediaCallback::mediaConnect, id);
        if (m_lastLoss <= pass)
            return;
        // Lost again while the pass ran, when the link was down already.
        m_state = State::Down;
        m_toldLoss = m_lastLoss;
        tell(queue, callback, &VqMediaCallback::mediaDisconnect, id);
    });
}

} // namespace zorvi
