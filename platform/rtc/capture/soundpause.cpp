/*
 * Measures how much waiting sound can be cut unheard, by counting the quiet samples at a queue's
 * head that directly follow a quiet last sample.
 */
#include "soundpause.h"

#include <algorithm>

namespace capture {

size_t SoundPause::quietHead(const std::deque<int16_t> &samples, size_t limit, int16_t lastPlayed)
{
    if (!isQuiet(lastPlayed))
        return 0;
    const auto end = samples.begin() + long(std::min(limit, samples.size()));
    return size_t(std::find_if_not(samples.begin(), end, [](int16_t s) { return isQuiet(s); }) - samples.begin());
}

bool SoundPause::isQuiet(const std::deque<int16_t> &samples, size_t count, int16_t lastPlayed)
{
    const size_t head = std::min(count, samples.size());
    return isQuiet(lastPlayed) && quietHead(samples, head, lastPlayed) == head;
}

size_t SoundPause::droppable(const std::deque<int16_t> &samples, size_t wanted, int16_t lastPlayed)
{
    const size_t silence = std::min(wanted, kMostPerBlock);
    // The guard is looked for beyond the cut: dropping 100 samples needs 116 quiet ones, while a
    // shorter queue need only be quiet throughout.
    return isQuiet(samples, silence + kGuardSamples, lastPlayed) ? silence : 0;
}

} // namespace capture
