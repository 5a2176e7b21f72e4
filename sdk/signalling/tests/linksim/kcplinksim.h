#pragma once

#include "udp/kcp.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <vector>

namespace zorvi {

struct LinkProfile
{
    double lossRate = 0; // chance a datagram is lost, per direction
    uint32_t delayMinMs = 0; // one-way delay, uniform in [min, max)
    uint32_t delayMaxMs = 0;
    // Losses in bursts (Gilbert-Elliott): a datagram outside a burst starts one
    // with burstStart and is lost then; inside a burst each datagram is lost and
    // the burst ends with burstEnd. lossRate applies outside bursts as before.
    double burstStart = 0;
    double burstEnd = 1;
    size_t queueLimit = 1000; // datagrams in flight per direction; more are dropped
    uint32_t seed = 1;
};

// Two KCP endpoints joined by a simulated link. Datagrams of one direction
// arrive in the order they were sent, each not before its delay has passed.
class KcpLinkSim
{
public:
    KcpLinkSim(uint32_t conv, const LinkProfile &profile);

    KcpControl &endpoint(int side) { return *m_sides[side].kcp; }
    uint32_t nowMs() const { return m_nowMs; }
    // Advances the clock by one millisecond and updates both endpoints.
    void step();
    // Feeds every datagram that is due into its endpoint.
    void deliver();

    uint64_t wireBytes() const { return m_wireBytes; }
    uint64_t datagramsSent() const { return m_datagramsSent; }
    uint64_t datagramsLost() const { return m_datagramsLost; }

private:
    struct Datagram
    {
        uint32_t dueMs;
        std::vector<char> bytes;
    };
    struct Side
    {
        KcpLinkSim *link = nullptr;
        int index = 0;
        std::unique_ptr<KcpControl> kcp;
        std::deque<Datagram> inbound; // towards this side
        bool inBurst = false;
    };

    static int onOutput(const char *buffer, int length, KcpControl *kcp, void *user);
    void send(int from, const char *buffer, int length);
    bool lose(Side &to);

    LinkProfile m_profile;
    std::mt19937 m_random;
    uint32_t m_nowMs = 0;
    uint64_t m_wireBytes = 0;
    uint64_t m_datagramsSent = 0;
    uint64_t m_datagramsLost = 0;
    Side m_sides[2];
};

} // namespace zorvi
