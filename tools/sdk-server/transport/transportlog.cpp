/*
 * Writes prefix, text and newline in one call, which locks stderr.
 */
#include "transportlog.h"

#include <cstdio>

namespace sdkserver {

void transportLog(const std::string &line)
{
    std::fprintf(stderr, "sdk-server: %s\n", line.c_str());
}

} // namespace sdkserver
