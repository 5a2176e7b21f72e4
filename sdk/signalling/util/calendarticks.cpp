#include "util/calendarticks.h"

#include <chrono>
#include <cstdint>
#include <ratio>

namespace zorvi {

std::string calendarNanosText()
{
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    const int64_t ticks
        = std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
    return std::to_string(ticks * 100);
}

} // namespace zorvi
