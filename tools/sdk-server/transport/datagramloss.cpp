/*
 * Decides for each datagram whether to lose it, by a seeded draw from 0 to 99: at 5 percent, draws
 * 0 to 4 are lost.
 */
#include "datagramloss.h"

#include <algorithm>

namespace sdkserver {

void DatagramLoss::set(int percent, uint32_t seed)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_random.seed(seed);
    m_percent = std::clamp(percent, 0, 100);
}

bool DatagramLoss::drop()
{
    if (m_percent.load(std::memory_order_relaxed) == 0)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    return int(std::uniform_int_distribution<int>(0, 99)(m_random)) < m_percent;
}

} // namespace sdkserver
