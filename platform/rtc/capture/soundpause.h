#pragma once

#include "audiodevice.h"

#include <cstddef>
#include <cstdint>
#include <deque>

namespace capture {

// Where sound that waits to be played pauses, so that silence dropped from it
// or added to it is not heard: what played last and the samples at the head
// are all quiet.
class SoundPause
{
public:
    // Below this peak (about -36 dB) sound counts as quiet.
    static constexpr int kQuietPeak = 512;
    // Quiet samples needed after a cut or before an addition.
    static constexpr size_t kGuardSamples = 16;
    // The most silence dropped or added per block: 10 ms in 20.
    static constexpr size_t kMostPerBlock = kAudioBlockSamples / 2;

    static bool isQuiet(int16_t sample) { return sample > -kQuietPeak && sample < kQuietPeak; }
    // How many samples at the head of samples, up to limit, pause right after
    // lastPlayed (none when lastPlayed was loud).
    static size_t quietHead(const std::deque<int16_t> &samples, size_t limit, int16_t lastPlayed);
    // Whether the sound pauses for count samples at the head of samples (as
    // many as there are), right after lastPlayed.
    static bool isQuiet(const std::deque<int16_t> &samples, size_t count, int16_t lastPlayed);
    // How much silence to drop from the head to take up to wanted samples
    // (and at most kMostPerBlock) out unheard: that much, or 0 where the
    // sound does not pause for it.
    static size_t droppable(const std::deque<int16_t> &samples, size_t wanted, int16_t lastPlayed);
};

} // namespace capture
