/*
 * Holds the fields of Log, whose constructors fill them by position.
 */
#pragma once

#include <string>

namespace zorvi {

struct LogPrivate
{
    std::string log;
    int code = 0;
    int level = 0;
    int length = 0;
};

} // namespace zorvi
