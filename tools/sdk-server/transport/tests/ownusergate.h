#pragma once

#include "peergate.h"

namespace sdkservertest {

// A gate for tests whose peers are all programs of the test's own user: it
// asks no kernel table, and refuses nobody.
sdkserver::PeerGate &ownUserGate();

} // namespace sdkservertest
