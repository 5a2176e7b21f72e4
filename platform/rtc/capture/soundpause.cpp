#include "soundpause.h"

#include <algorithm>
#include <cstdlib>

namespace capture {

bool SoundPause::isQuiet(const std::deque<int16_t> &samples, size_t count, int16_t lastPlayed)
{
    if (std::abs(int(lastPlayed)) >= kQuietPeak)
        return false;
    const auto end = samples.begin() + long(std::min(count, samples.size()));
    return std::all_of(samples.begin(), end, [](int16_t s) { return std::abs(int(s)) < kQuietPeak; });
}

size_t SoundPause::droppable(const std::deque<int16_t> &samples, size_t wanted, int16_t lastPlayed)
{
    const size_t silence = std::min(wanted, kMostPerBlock);
    return isQuiet(samples, silence + kGuardSamples, lastPlayed) ? silence : 0;
}

} // namespace capture
