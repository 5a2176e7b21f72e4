/*
 * Turns bytes drawn from getrandom into text of twice as many hex digits.
 */
#include "securerandom.h"

#include "serverlog.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>
#include <vector>

namespace sdkserver {

std::string secureRandomHex(size_t bytes)
{
    std::vector<uint8_t> random(bytes);
    for (size_t filled = 0; filled < bytes;) {
        // A call may deliver fewer bytes than asked, so each continues where the last ended; one
        // interrupted by a signal is simply repeated.
        const ssize_t got = getrandom(random.data() + filled, bytes - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            logFault(std::string("the system's random source failed: ") + std::strerror(errno));
            std::abort();
        }
        filled += size_t(got);
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes);
    for (uint8_t byte : random) {
        // High half first: 0xa7 becomes a7.
        text += digits[byte >> 4];
        text += digits[byte & 0xf];
    }
    return text;
}

} // namespace sdkserver
