#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sdkserver {

// Descriptors the server keeps for itself: its own sockets and threads'
// wakers, a lookup in the kernel's socket tables and a client accepted only
// to be refused.
inline constexpr size_t kOwnDescriptors = 64;
// HTTP connections served at once. Each ends with its one request, answered
// within a few milliseconds, so a machine's hosts need a handful at a time.
inline constexpr size_t kMostHttpConnections = 64;
// What the TCP signalling sessions leave free.
inline constexpr size_t kReservedDescriptors = kOwnDescriptors + kMostHttpConnections;
// The system sets no limit.
inline constexpr size_t kUnlimitedDescriptors = SIZE_MAX;

// Raises the process's soft limit of open descriptors as far as its hard
// limit allows; the soft limit then in force (kUnlimitedDescriptors when
// there is none, 0 when it cannot be read).
size_t raiseDescriptorLimit();

// How the server shares its descriptors: the reserve stays free, so a client
// past a bound is accepted and refused at once rather than left unanswered
// for want of a descriptor.
struct DescriptorBudget
{
    size_t descriptors = 0; // kUnlimitedDescriptors: no limit; 0: unknown
    size_t tcpSessions = 0;
    size_t httpConnections = 0;

    // For the start-up log line.
    std::string text() const;
};

// The budget of `descriptors` in all: the HTTP connections take their share
// of the reserve, the TCP signalling sessions what is left beyond it, at most
// `mostTcpSessions`. Each gets at least one.
DescriptorBudget descriptorBudget(size_t descriptors, size_t mostTcpSessions);

} // namespace sdkserver
