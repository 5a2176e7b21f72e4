#pragma once

#include "util/orderednotices.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zorvi {

class VqMediaCallback;

// What the host hears of a stream's link to its media server, and whether a
// reconnection pass is due. The stream is up once it succeeded
// (mediaSuccess); it is lost (mediaDisconnect) once per loss, however many
// reconnection passes fail, and back (mediaConnect) only after a loss: so
// the two alternate, the first after the success. The engine's event thread
// and the stream thread both change the link; the host hears the changes in
// the order they happened, and no lock is held while it does.
//
// A pass answers only the losses and moves asked for before it began: one
// that comes while it runs keeps a pass due, and a loss the host has not
// heard of yet (the link was already down) is told once the pass brought the
// stream back, so that it gets its own mediaDisconnect and mediaConnect.
class VqStreamLink
{
public:
    // What a pass answers: everything asked for up to it.
    using Pass = std::uint64_t;

    void succeeded(VqMediaCallback *callback, const std::string &id);
    // Also makes a pass due.
    void lost(VqMediaCallback *callback, const std::string &id);
    // A move to another server without a loss: a pass is due, nothing is told.
    void moveAsked();
    bool passDue();
    // The pass to run now; none when none is due.
    std::optional<Pass> beginPass();
    // That pass moved the stream.
    void back(VqMediaCallback *callback, const std::string &id, Pass pass);

private:
    enum class State {
        Starting,
        Up,
        Down,
    };

    OrderedNotices m_notices;
    // Under the notices' lock. Each loss or move asked for counts one.
    State m_state = State::Starting;
    Pass m_asked = 0;
    Pass m_answered = 0;
    Pass m_lastLoss = 0;
    // The loss the host last heard of.
    Pass m_toldLoss = 0;
};

} // namespace zorvi
