#pragma once

namespace zorvi {

// What tells a manager's broadcast request from its unicast one: the public
// call's name for the log, the path, the error entry's type and the texts
// of the outcome.
struct RequestKind
{
    const char *function;
    const char *path;
    unsigned errorType;
    const char *successText;
    const char *failureText;
};

// The status service's add route, where the status and stream managers both
// publish, and how many times either tries it before reporting a failure.
inline constexpr const char *statusAddPath = "room/status/add.do";
inline constexpr int statusAddTries = 5;

} // namespace zorvi
