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

} // namespace zorvi
