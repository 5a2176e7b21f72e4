#pragma once

#include "pacedworker.h"

#include <cstdint>
#include <string>
#include <vector>

// Feeds sound into a publication through the SDK's mixer at the pace it
// plays, 20 ms a piece, the samples over and over, on a thread of its own.
class PcmFeeder
{
public:
    explicit PcmFeeder(std::vector<int16_t> samples)
        : m_samples(std::move(samples))
    { }
    // 16 kHz mono; starts anew when running.
    void start();
    void stop() { m_worker.stop(); }

private:
    const std::vector<int16_t> m_samples;
    size_t m_next = 0; // the worker's only
    capture::PacedWorker m_worker;
};
