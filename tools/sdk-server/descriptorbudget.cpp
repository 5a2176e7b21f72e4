#include "descriptorbudget.h"

#include "serverlog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/resource.h>

namespace sdkserver {

size_t raiseDescriptorLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        logFault(std::string("cannot read the limit of open descriptors: ") + std::strerror(errno));
        return 0;
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
        else
            logFault("cannot raise the limit of open descriptors from " + std::to_string(limit.rlim_cur) + " to "
                     + std::to_string(limit.rlim_max) + ": " + std::strerror(errno));
    }
    return limit.rlim_cur == RLIM_INFINITY ? size_t(-1) : size_t(limit.rlim_cur);
}

size_t tcpSessionBound(size_t descriptors, size_t most)
{
    const size_t spare = descriptors > kReservedDescriptors ? descriptors - kReservedDescriptors : 0;
    return std::clamp<size_t>(spare, 1, most);
}

} // namespace sdkserver
