#pragma once

#include "mediarelaytable.h"

namespace sdkserver {

class SignallingHub;

// The media relay's check of a hello against the hub's sessions: its user
// data names an open session ("session_id") and shows the key only that
// session's holder can make ("media_key"); a publisher's vid and aid are
// ids the hub handed that session, ids its user's closed session held in
// its room, or ids of nobody's that it publishes; a player's are those of a
// stream published in its own room. A relay that restarted with an empty table still asks the hub, so
// no one enters another's stream before its publisher does.
// User data without the shape the SDK sends (a JSON object within a
// packet's bound, a session id and a key of their lengths) is refused before
// it is parsed, the hub is locked or a key is made.
MediaRelayTable::Admission mediaAdmission(SignallingHub &hub);

} // namespace sdkserver
