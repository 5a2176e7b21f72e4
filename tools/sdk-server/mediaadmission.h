#pragma once

#include "mediarelaytable.h"

namespace sdkserver {

class SignallingHub;

// The media relay's check of a hello: its user data names an open session
// ("session_id") and shows the key only that session's holder can make
// ("media_key"); the session is what the hello proves.
MediaRelayTable::Admission mediaAdmission(SignallingHub &hub);

} // namespace sdkserver
