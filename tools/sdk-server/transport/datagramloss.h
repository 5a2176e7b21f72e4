#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>

namespace sdkserver {

// Drops a set share of datagrams, the same ones for the same seed, so a test
// can run a UDP path through a lossy link on loopback.
class DatagramLoss
{
public:
    // `percent` is clamped to 0..100.
    void set(int percent, uint32_t seed);
    // Whether the next datagram is lost; any thread.
    bool drop();

private:
    std::atomic<int> m_percent {0};
    std::mutex m_lock;
    std::mt19937 m_random;
};

} // namespace sdkserver
