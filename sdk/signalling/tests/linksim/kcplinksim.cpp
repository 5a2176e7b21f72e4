#include "kcplinksim.h"

namespace zorvi {

KcpLinkSim::KcpLinkSim(uint32_t conv, const LinkProfile &profile)
    : m_profile(profile)
    , m_random(profile.seed)
{
    for (int i = 0; i < 2; ++i) {
        Side &side = m_sides[i];
        side.link = this;
        side.index = i;
        side.kcp = kcpCreate(conv, &side);
        side.kcp->output = &KcpLinkSim::onOutput;
    }
}

int KcpLinkSim::onOutput(const char *buffer, int length, KcpControl *, void *user)
{
    auto *side = static_cast<Side *>(user);
    side->link->send(side->index, buffer, length);
    return 0;
}

bool KcpLinkSim::lose(Side &to)
{
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    if (to.inBurst) {
        if (chance(m_random) < m_profile.burstEnd)
            to.inBurst = false;
        return true;
    }
    if (m_profile.burstStart > 0 && chance(m_random) < m_profile.burstStart) {
        to.inBurst = true;
        return true;
    }
    return m_profile.lossRate > 0 && chance(m_random) < m_profile.lossRate;
}

void KcpLinkSim::send(int from, const char *buffer, int length)
{
    Side &to = m_sides[1 - from];
    ++m_datagramsSent;
    m_wireBytes += uint64_t(length);
    if (lose(to) || to.inbound.size() >= m_profile.queueLimit) {
        ++m_datagramsLost;
        return;
    }
    uint32_t delay = m_profile.delayMinMs;
    if (m_profile.delayMaxMs > m_profile.delayMinMs)
        delay += std::uniform_int_distribution<uint32_t>(0, m_profile.delayMaxMs - m_profile.delayMinMs - 1)(m_random);
    to.inbound.push_back({m_nowMs + delay, std::vector<char>(buffer, buffer + length)});
}

void KcpLinkSim::step()
{
    ++m_nowMs;
    for (Side &side : m_sides)
        kcpUpdate(*side.kcp, m_nowMs);
}

void KcpLinkSim::deliver()
{
    for (Side &side : m_sides) {
        while (!side.inbound.empty() && int32_t(m_nowMs - side.inbound.front().dueMs) >= 0) {
            const Datagram datagram = std::move(side.inbound.front());
            side.inbound.pop_front();
            kcpInput(*side.kcp, datagram.bytes.data(), long(datagram.bytes.size()));
        }
    }
}

} // namespace zorvi
