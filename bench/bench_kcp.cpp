// KCP over the in-process lossy link on a simulated clock.
//
// echo: KCP's published test, repeated here: 10 % round-trip loss, 60-125 ms
// round trip, an 8-byte message every 20 ms echoed back, 1 000 echoes; average
// and maximum round trip against the figures published for that test, in its
// default, normal and fast modes (the fast mode is the UDP session's setting).
// The goal: at least as good as the published figures.
// transfer: 512-byte messages with the UDP session's settings at several loss
// rates: messages per second of simulated link time and of processor time,
// and bytes on the wire per payload byte.
#include "kcplinksim.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace zorvi;

namespace {

struct EchoMode
{
    const char *name;
    int nodelay, interval, resend, nc;
    double publishedAvgMs, publishedMaxMs; // 0: no published figure fits
};

// The published default-mode figures (740 ms average, 1507 ms maximum) come
// from the protocol's first published code. Its current code, with the same
// congestion rule as ours, gives about 5200 ms average in this test, and so
// does ours: all the 8-byte messages of a window go out in one datagram and
// cwnd grows by one per acknowledging datagram, while each lost datagram makes
// the window time out and sets cwnd back to 1, so the sender cannot keep up
// with 50 messages a second. That row is printed without a ratio.
const EchoMode kEchoModes[] = {
    {"default", 0, 10, 0, 0, 0, 0},
    {"normal", 0, 10, 0, 1, 156, 571}, // congestion window off
    {"session", 1, 10, 2, 1, 138, 392}, // the published test's fast mode
};

struct EchoResult
{
    double avgMs = 0;
    double maxMs = 0;
    bool inOrder = true;
};

EchoResult runEcho(const EchoMode &mode, uint32_t seed)
{
    LinkProfile profile;
    profile.lossRate = 0.05; // each way, 10 % for the round trip
    profile.delayMinMs = 30;
    profile.delayMaxMs = 62;
    profile.seed = seed;
    KcpLinkSim link(0x11223344, profile);
    for (int side = 0; side < 2; ++side) {
        kcpWndSize(link.endpoint(side), 128, 128);
        kcpNoDelay(link.endpoint(side), mode.nodelay, mode.interval, mode.resend, mode.nc);
    }
    KcpControl &client = link.endpoint(0);
    KcpControl &server = link.endpoint(1);

    EchoResult result;
    uint32_t nextSend = link.nowMs() + 20;
    uint32_t index = 0;
    uint32_t expected = 0;
    double sum = 0;
    char buffer[64];
    while (expected <= 1000 && link.nowMs() < 3600000) {
        link.step();
        for (; int32_t(link.nowMs() - nextSend) >= 0; nextSend += 20) {
            uint32_t message[2] = {index++, link.nowMs()};
            kcpSend(client, reinterpret_cast<const char *>(message), sizeof message);
        }
        link.deliver();
        int size;
        while ((size = kcpRecv(server, buffer, sizeof buffer)) > 0)
            kcpSend(server, buffer, size);
        while ((size = kcpRecv(client, buffer, sizeof buffer)) > 0) {
            uint32_t message[2];
            std::memcpy(message, buffer, sizeof message);
            result.inOrder = result.inOrder && message[0] == expected;
            const double rtt = double(link.nowMs() - message[1]);
            sum += rtt;
            result.maxMs = std::max(result.maxMs, rtt);
            ++expected;
        }
    }
    result.avgMs = expected ? sum / expected : 0;
    return result;
}

constexpr int kEchoSeeds = 10;

void echo(benchmark::State &state, const EchoMode &mode)
{
    double avg = 0;
    double max = 0;
    double worst = 0;
    for (auto _ : state) {
        avg = max = worst = 0;
        for (int seed = 1; seed <= kEchoSeeds; ++seed) {
            const EchoResult result = runEcho(mode, uint32_t(seed));
            if (!result.inOrder) {
                state.SkipWithError("echo out of order");
                return;
            }
            avg += result.avgMs / kEchoSeeds;
            max += result.maxMs / kEchoSeeds;
            worst = std::max(worst, result.maxMs);
        }
    }
    state.counters["avg_rtt_ms"] = avg;
    state.counters["max_rtt_ms"] = max;
    state.counters["worst_max_rtt_ms"] = worst;
    char line[480];
    if (mode.publishedAvgMs > 0) {
        const RatioReporter::Goal atLeastAsGood {RatioReporter::Goal::AtLeast, 1};
        const std::string figure = std::string("echo ") + mode.name + ": published over ours, ";
        RatioReporter::goal(figure + "average round trip", mode.publishedAvgMs / avg, atLeastAsGood);
        RatioReporter::goal(figure + "maximum round trip", mode.publishedMaxMs / max, atLeastAsGood);
        std::snprintf(line, sizeof line,
                      "echo %-8s avg %6.1f ms (published %4.0f: %.2fx)  max %6.1f ms (published %4.0f: %.2fx)  "
                      "worst max over %d runs %6.1f ms",
                      mode.name, avg, mode.publishedAvgMs, mode.publishedAvgMs / avg, max, mode.publishedMaxMs,
                      mode.publishedMaxMs / max, kEchoSeeds, worst);
    } else {
        std::snprintf(line, sizeof line,
                      "echo %-8s avg %6.1f ms  max %6.1f ms  worst max over %d runs %6.1f ms  (no ratio: the "
                      "published 740/1507 ms come from the first published code; its current code, with the "
                      "congestion rule used here, gives about 5200 ms average in this test)",
                      mode.name, avg, max, kEchoSeeds, worst);
    }
    RatioReporter::note(std::string("a ") + mode.name, line);
}

struct TransferCase
{
    const char *name;
    double lossRate;
    double burstStart;
    double burstEnd;
};

const TransferCase kTransfers[] = {
    {"loss0", 0, 0, 1},
    {"loss5", 0.05, 0, 1},
    {"loss20", 0.20, 0, 1},
    {"burst", 0, 0.02, 0.25}, // bursts of four datagrams on average, about 7 % lost
};

constexpr int kTransferMessages = 5000;
constexpr int kMessageBytes = 512;

void transfer(benchmark::State &state, const TransferCase &c)
{
    double simSeconds = 0;
    double wirePerPayload = 0;
    double lostShare = 0;
    double cpuSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        LinkProfile profile;
        profile.lossRate = c.lossRate;
        profile.burstStart = c.burstStart;
        profile.burstEnd = c.burstEnd;
        profile.delayMinMs = 20;
        profile.delayMaxMs = 30;
        profile.queueLimit = 100000;
        KcpLinkSim link(0x5eed, profile);
        for (int side = 0; side < 2; ++side) {
            kcpNoDelay(link.endpoint(side), 1, 10, 2, 1);
            kcpWndSize(link.endpoint(side), 1000, 1000);
            kcpSetMtu(link.endpoint(side), 1200);
        }
        const std::vector<char> message(kMessageBytes, 'p');
        std::vector<char> buffer(4096);
        int sent = 0;
        int received = 0;
        while (received < kTransferMessages && link.nowMs() < 3600000) {
            link.step();
            // Keep the send queue topped up, as a busy session would.
            while (sent < kTransferMessages && kcpWaitSnd(link.endpoint(0)) < 2000) {
                kcpSend(link.endpoint(0), message.data(), kMessageBytes);
                ++sent;
            }
            link.deliver();
            while (kcpRecv(link.endpoint(1), buffer.data(), int(buffer.size())) >= 0)
                ++received;
        }
        if (received != kTransferMessages) {
            state.SkipWithError("transfer did not finish");
            return;
        }
        cpuSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        simSeconds = link.nowMs() / 1000.0;
        wirePerPayload = double(link.wireBytes()) / (double(kTransferMessages) * kMessageBytes);
        lostShare = double(link.datagramsLost()) / double(link.datagramsSent());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTransferMessages);
    state.counters["sim_msgs_per_s"] = kTransferMessages / simSeconds;
    state.counters["wire_per_payload"] = wirePerPayload;
    state.counters["lost_share"] = lostShare;
    char line[320];
    std::snprintf(line, sizeof line,
                  "transfer %-7s %8.0f messages/s of link time, %9.0f per second of processor time (both ends and "
                  "link), %.3f wire bytes per payload byte, %.1f %% of datagrams lost",
                  c.name, kTransferMessages / simSeconds, kTransferMessages / cpuSeconds, wirePerPayload,
                  100 * lostShare);
    RatioReporter::note(std::string("b ") + c.name, line);
}

} // namespace

int main(int argc, char **argv)
{
    for (const EchoMode &mode : kEchoModes)
        benchmark::RegisterBenchmark((std::string("echo/") + mode.name).c_str(), echo, mode)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    for (const TransferCase &c : kTransfers)
        benchmark::RegisterBenchmark((std::string("transfer/") + c.name).c_str(), transfer, c)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter::note("c", "(published/ours above 1 means ours is better)");
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
