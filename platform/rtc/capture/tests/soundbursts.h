#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

// Finds bursts of sound between pauses, the way a listener tells words
// apart, and the gaps inside them: where a marked sound begins on its way
// and where it is heard, and how much of it was lost.
struct SoundBurst
{
    size_t start = 0; // the first loud sample after a pause
    size_t end = 0; // one past the last sample before the next pause
    size_t gapSamples = 0; // quiet inside the burst, in runs long enough to hear
};

struct BurstShape
{
    int loud = 2000; // a burst starts at a sample this loud
    int quiet = 512; // quieter samples are silence
    size_t pauseSamples = 1280; // 80 ms of silence ends a burst
    size_t gapSamples = 48; // 3 ms of silence inside one is a gap
};

inline std::vector<SoundBurst> findBursts(const std::vector<int16_t> &sound, const BurstShape &shape = {})
{
    std::vector<SoundBurst> bursts;
    size_t quietRun = shape.pauseSamples; // the sound starts after a pause
    bool inBurst = false;
    for (size_t i = 0; i < sound.size(); ++i) {
        const int level = std::abs(int(sound[i]));
        if (level < shape.quiet) {
            ++quietRun;
            if (inBurst && quietRun == shape.pauseSamples) {
                inBurst = false;
                bursts.back().end = i + 1 - quietRun;
            }
            continue;
        }
        if (inBurst && quietRun >= shape.gapSamples)
            bursts.back().gapSamples += quietRun;
        if (!inBurst && quietRun >= shape.pauseSamples && level >= shape.loud) {
            inBurst = true;
            bursts.push_back({i, 0, 0});
        }
        if (inBurst || level >= shape.loud)
            quietRun = 0;
    }
    if (inBurst)
        bursts.back().end = sound.size() - quietRun;
    return bursts;
}

// Words of a tone (16 kHz samples), 200 to 500 ms each, after pauses of 150
// to 400 ms, as many as the seconds hold.
inline std::vector<int16_t> toneWords(double seconds, double frequencyHz = 1000, int amplitude = 6000)
{
    constexpr size_t kRate = 16000;
    std::mt19937 random(3);
    std::uniform_int_distribution<size_t> wordLength(kRate / 5, kRate / 2);
    std::uniform_int_distribution<size_t> pauseLength(kRate * 3 / 20, kRate * 2 / 5);
    std::vector<int16_t> sound;
    for (;;) {
        const size_t pause = pauseLength(random);
        const size_t word = wordLength(random);
        if (double(sound.size() + pause + word) > seconds * kRate)
            return sound;
        sound.resize(sound.size() + pause);
        for (size_t i = 0; i < word; ++i)
            sound.push_back(int16_t(std::lround(amplitude * std::sin(2 * M_PI * frequencyHz * double(i) / kRate))));
    }
}
