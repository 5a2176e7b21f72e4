// The ping-output reader over any bytes: it must never crash, and a delay it
// reports is a whole, non-negative number.
#include "pingoutput.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString output = QString::fromLocal8Bit(reinterpret_cast<const char *>(data), int(size));
    const PingDelayReading reading = readPingDelay(output);
    if (reading.status == PingDelayReading::Delay && reading.delayMs < 0)
        std::abort();
    return 0;
}
