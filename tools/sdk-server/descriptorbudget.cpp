/*
 * Finds out how many descriptors the process may open and divides them between HTTP connections
 * and TCP sessions. raiseDescriptorLimit() gives the count that descriptorBudget() takes, and 0
 * for an unreadable limit still yields a budget of one each.
 */
#include "descriptorbudget.h"

#include "serverlog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>

namespace sdkserver {

namespace {

// The system's mark for no limit is mapped to the server's own, so later code compares with one
// value only.
size_t descriptorCount(rlim_t limit)
{
    return limit == RLIM_INFINITY ? kUnlimitedDescriptors : size_t(limit);
}

// As a log line says it; none is what an unreadable limit gives.
std::string descriptorCountText(size_t descriptors)
{
    if (descriptors == 0)
        return "unknown";
    return descriptors == kUnlimitedDescriptors ? std::string("unlimited") : std::to_string(descriptors);
}

// What is left of `descriptors` once `kept` are set aside, 1..`most`.
size_t share(size_t descriptors, size_t kept, size_t most)
{
    // Compared first because the sizes are unsigned: 50 less 64 would wrap round to a huge number
    // instead of giving 0.
    const size_t spare = descriptors > kept ? descriptors - kept : 0;
    // `most` must be at least 1, as std::clamp needs its bounds in order.
    return std::clamp<size_t>(spare, 1, most);
}

} // namespace

size_t raiseDescriptorLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        logFault(std::string("cannot read the limit of open descriptors: ") + std::strerror(errno));
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        // Changed in a copy, so that after a failed setrlimit() `limit` still holds what is in
        // force.
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
        else
            logFault("cannot raise the limit of open descriptors from "
                     + descriptorCountText(descriptorCount(limit.rlim_cur)) + " to "
                     + descriptorCountText(descriptorCount(limit.rlim_max)) + ": " + std::strerror(errno));
    }
    return descriptorCount(limit.rlim_cur);
}

DescriptorBudget descriptorBudget(size_t descriptors, size_t mostTcpSessions)
{
    DescriptorBudget budget;
    budget.descriptors = descriptors;
    // With 1024 descriptors HTTP gets min(1024 - 64, 64) = 64, and TCP up to 1024 - 128 = 896.
    // With 100, HTTP gets 36 and TCP the minimum of 1.
    budget.httpConnections = share(descriptors, kOwnDescriptors, kMostHttpConnections);
    budget.tcpSessions = share(descriptors, kReservedDescriptors, mostTcpSessions);
    return budget;
}

std::string DescriptorBudget::text() const
{
    return "descriptors: " + descriptorCountText(descriptors) + ", tcp sessions at most: " + std::to_string(tcpSessions)
        + ", http connections at most: " + std::to_string(httpConnections);
}

} // namespace sdkserver
