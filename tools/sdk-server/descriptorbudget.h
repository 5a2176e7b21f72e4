#pragma once

#include <cstddef>

namespace sdkserver {

// Descriptors the server keeps beside its TCP signalling sessions: its own
// sockets and threads' wakers, the HTTP connections being served, a lookup
// in the kernel's socket tables and a client accepted only to be refused.
inline constexpr size_t kReservedDescriptors = 128;

// Raises the process's soft limit of open descriptors as far as its hard
// limit allows; the soft limit then in force.
size_t raiseDescriptorLimit();

// TCP signalling sessions the server holds at once with `descriptors` in
// all: the reserve stays free, so a client past the bound is accepted and
// refused at once rather than left unanswered for want of a descriptor.
// At least one, at most `most`.
size_t tcpSessionBound(size_t descriptors, size_t most);

} // namespace sdkserver
