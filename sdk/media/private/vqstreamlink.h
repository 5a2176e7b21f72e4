#pragma once

#include "util/orderednotices.h"

#include <string>

namespace zorvi {

class VqMediaCallback;

// What the host hears of a stream's link to its media server. The stream is
// up once it succeeded (mediaSuccess); it is lost (mediaDisconnect) once per
// loss, however many reconnection passes fail, and back (mediaConnect) only
// after a loss: so the two alternate, the first after the success. The
// engine's event thread and the stream thread both change the link; the host
// hears the changes in the order they happened, and no lock is held while
// it does.
class VqStreamLink
{
public:
    void succeeded(VqMediaCallback *callback, const std::string &id);
    void lost(VqMediaCallback *callback, const std::string &id);
    void back(VqMediaCallback *callback, const std::string &id);

private:
    enum class State {
        Starting,
        Up,
        Down,
    };

    // Moves from `from` to `to`, telling `notice` of it; nothing when the
    // link is elsewhere.
    void move(State from, State to, void (VqMediaCallback::*notice)(const std::string &), VqMediaCallback *callback,
              const std::string &id);

    OrderedNotices m_notices;
    State m_state = State::Starting; // under the notices' lock
};

} // namespace zorvi
