/*
 * Turns the largest magnitude among some samples into a level, rounded to nearest: 16384 gives
 * 128, no samples give 0.
 */
#include "audiodevice.h"

#include <algorithm>
#include <cstdlib>

namespace capture {

int audioLevel(const int16_t *samples, size_t count)
{
    int peak = 0;
    for (size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    return std::min(255, (peak * 255 + 16383) / 32767);
}

} // namespace capture
