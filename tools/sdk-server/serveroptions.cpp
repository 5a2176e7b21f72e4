/*
 * Turns command-line arguments into ServerOptions. Two flags are handled directly; every other
 * name is looked up in a table that gives its upper bound, its wording for errors and a setter.
 * The first bad argument ends the parse with a message, and no options are returned.
 */
#include "serveroptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>

namespace sdkserver {

namespace {

// Decimal digits only, within [0, max].
bool readNumber(const std::string &text, unsigned long long max, unsigned long long &out)
{
    // The digit check refuses signs and spaces, which strtoull would accept: "-1" would otherwise
    // wrap to a huge value. Ten digits suffice for the largest bound, 4294967295, and cannot
    // overflow the 64-bit result.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    out = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0 && out <= max;
}

} // namespace

const char *serverUsage()
{
    return "usage: sdk-server [--loss PERCENT] [--seed N] [--http-port N] [--tcp-port N] [--udp-port N]\n"
           "                  [--media-port N] [--allow-other-users] [--verbose]\n"
           "  --loss PERCENT  drop PERCENT (0..100) of the datagrams on the UDP signalling and media paths\n"
           "  --seed N        seed of the loss pattern (0..4294967295, default 1)\n"
           "  --http-port N, --tcp-port N, --udp-port N, --media-port N\n"
           "                  listen there (0..65535; 0, the default: any free port)\n"
           "  --allow-other-users\n"
           "                  serve the programs of every user of this machine, not only those of the\n"
           "                  user who started the server\n"
           "  --verbose       log every request and session on stderr\n";
}

// Expects the arguments without the program's name, as the first element is already read as an
// option. An option given twice keeps its last value; `error` is written only on failure.
std::optional<ServerOptions> parseServerOptions(const std::vector<std::string> &arguments, std::string &error)
{
    ServerOptions options;
    struct Numeric
    {
        const char *name;
        unsigned long long max;
        const char *takes;
        std::function<void(unsigned long long)> set;
    };
    const char *const port = "a port 0..65535";
    // The setters write into `options` by reference, and their narrowing casts lose nothing
    // because readNumber has checked the number against `max` first.
    const Numeric numerics[] = {
        {"--loss", 100, "a percentage 0..100",
         [&](auto value) {
             options.lossPercent = int(value);
         }},
        {"--seed", 0xffffffffULL, "a number 0..4294967295",
         [&](auto value) {
             options.seed = uint32_t(value);
         }},
        {"--http-port", 65535, port,
         [&](auto value) {
             options.httpPort = int(value);
         }},
        {"--tcp-port", 65535, port,
         [&](auto value) {
             options.tcpPort = int(value);
         }},
        {"--udp-port", 65535, port,
         [&](auto value) {
             options.udpPort = int(value);
         }},
        {"--media-port", 65535, port,
         [&](auto value) {
             options.mediaPort = int(value);
         }},
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string &name = arguments[i];
        if (name == "--verbose" || name == "--allow-other-users") {
            (name == "--verbose" ? options.verbose : options.otherUsersAllowed) = true;
            continue;
        }
        // Whole names only: "--loss=5" is unknown, the value being a separate argument.
        const auto numeric = std::find_if(std::begin(numerics), std::end(numerics),
                                          [&](const Numeric &candidate) { return name == candidate.name; });
        if (numeric == std::end(numerics)) {
            error = "unknown argument: " + name;
            return std::nullopt;
        }
        if (i + 1 == arguments.size()) {
            error = name + " needs a value";
            return std::nullopt;
        }
        // Takes the next argument whatever it looks like and moves past it: "--seed --verbose"
        // fails as a bad number instead of setting the flag, and "--loss 101" passes the digit
        // check but exceeds 100.
        const std::string &value = arguments[++i];
        unsigned long long number = 0;
        if (!readNumber(value, numeric->max, number)) {
            error = name + " takes " + numeric->takes + ", not: " + value;
            return std::nullopt;
        }
        numeric->set(number);
    }
    return options;
}

} // namespace sdkserver
