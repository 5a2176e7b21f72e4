#include "serveroptions.h"

#include <cerrno>
#include <cstdlib>

namespace sdkserver {

namespace {

// Decimal digits only, within [0, max].
bool readNumber(const std::string &text, unsigned long long max, unsigned long long &out)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    out = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0 && out <= max;
}

} // namespace

const char *serverUsage()
{
    return "usage: sdk-server [--loss PERCENT] [--seed N] [--verbose]\n"
           "  --loss PERCENT  drop PERCENT (0..100) of the datagrams on the UDP signalling and media paths\n"
           "  --seed N        seed of the loss pattern (0..4294967295, default 1)\n"
           "  --verbose       log every request and session on stderr\n";
}

std::optional<ServerOptions> parseServerOptions(const std::vector<std::string> &arguments, std::string &error)
{
    ServerOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &name = arguments[i];
        if (name == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (name != "--loss" && name != "--seed") {
            error = "unknown argument: " + name;
            return std::nullopt;
        }
        if (i + 1 == arguments.size()) {
            error = name + " needs a value";
            return std::nullopt;
        }
        const std::string &value = arguments[++i];
        unsigned long long number = 0;
        if (name == "--loss") {
            if (!readNumber(value, 100, number)) {
                error = "--loss takes a percentage 0..100, not: " + value;
                return std::nullopt;
            }
            options.lossPercent = int(number);
        } else {
            if (!readNumber(value, 0xffffffffULL, number)) {
                error = "--seed takes a number 0..4294967295, not: " + value;
                return std::nullopt;
            }
            options.seed = uint32_t(number);
        }
    }
    return options;
}

} // namespace sdkserver
