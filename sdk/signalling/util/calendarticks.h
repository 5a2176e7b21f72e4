#pragma once

#include <string>

namespace zorvi {

// The calendar time since 1970 in nanoseconds, counted in 100-nanosecond
// ticks, as decimal text (so it ends in "00"): the form of the UDP login's
// client_id and of the heartbeat's body.
std::string calendarNanosText();

} // namespace zorvi
