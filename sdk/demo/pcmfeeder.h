#pragma once

#include "pacedworker.h"
#include "soundtimes.h"

#include <cstdint>
#include <string>
#include <vector>

// Feeds sound into a publication through the SDK's mixer at the pace it
// plays, 20 ms a piece, the samples over and over, on a thread of its own. A
// piece the SDK refuses (its input not on or its publication not sending
// yet, or full) is offered again at the next turn, so the sound goes out
// from its start and whole. Each piece taken is noted in times.
class PcmFeeder
{
public:
    PcmFeeder(std::vector<int16_t> samples, SoundTimes &times)
        : m_samples(std::move(samples))
        , m_times(times)
    { }
    // 16 kHz mono; starts anew when running.
    void start();
    void stop() { m_worker.stop(); }

private:
    const std::vector<int16_t> m_samples;
    SoundTimes &m_times;
    // The worker's only: samples fed so far.
    uint64_t m_fed = 0;
    capture::PacedWorker m_worker;
};
