#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// Finds a tone in 16 kHz sound the way a listener would: block by block, so
// that a block lost on the way (which shifts the phase of all that follows)
// does not hide it.

// The amplitude of one frequency in the samples (Goertzel), on their scale.
inline double toneAmplitude(const int16_t *samples, size_t count, double frequencyHz)
{
    if (count == 0)
        return 0;
    const double coefficient = 2 * std::cos(2 * M_PI * frequencyHz / 16000);
    double previous = 0;
    double beforeThat = 0;
    for (size_t i = 0; i < count; ++i) {
        const double current = samples[i] + coefficient * previous - beforeThat;
        beforeThat = previous;
        previous = current;
    }
    const double power = previous * previous + beforeThat * beforeThat - coefficient * previous * beforeThat;
    return 2 * std::sqrt(std::max(0.0, power)) / double(count);
}

// How many whole 20 ms blocks of the sound hold the frequency above
// the amplitude.
inline size_t blocksWithTone(const std::vector<int16_t> &sound, double frequencyHz, double amplitude)
{
    constexpr size_t kBlock = 320;
    size_t found = 0;
    for (size_t start = 0; start + kBlock <= sound.size(); start += kBlock)
        found += toneAmplitude(sound.data() + start, kBlock, frequencyHz) > amplitude;
    return found;
}
