// Round trip of one signalling frame through the UDP session to the UDP
// signalling peer (which echoes it) over loopback, clean and through a relay
// that drops 5 % of the datagrams each way, against the floor: one plain UDP
// datagram echoed on the same loopback. The session pumps every millisecond,
// so its goal is a median within the floor plus two pump intervals.
#include "framewaiter.h"
#include "percentiles.h"
#include "ratioreporter.h"
#include "signal/rtcsignalobserve.h"
#include "signal/signalframe.h"
#include "udp/udpkcpsession.h"
#include "udpsignalpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Both round trips build their frame with this body size, so they differ in the transport and not
// in the payload.
constexpr int kFrameBody = 200;

// Median round trips in milliseconds, under "floor" for the plain datagram and under the loss
// percentage ("0", "5") for the session. The benchmarks fill it and the reporter's Finalize()
// reads it after they have run.
std::map<std::string, double> &medians()
{
    static std::map<std::string, double> values;
    return values;
}

// A frame goes from the session through the relay to the peer, and its echo comes back the same
// way to the waiter.
void sessionRoundTrip(benchmark::State &state, int lossPercent)
{
    sdktest::UdpSignalPeer peer;
    peer.setEcho(true);
    sdktest::UdpRelay relay(peer.port());
    relay.setLoss(lossPercent, 11);
    FrameWaiter waiter;
    // Declared after the waiter it holds a pointer to, so it is destroyed before it.
    zorvi::UdpKcpSession session(&waiter, {{"127.0.0.1", relay.port()}});
    session.start();
    // Connecting happens before the timed loop. On failure the return also skips the entry in
    // medians(), so the reporter prints nothing for this loss rate.
    if (!waiter.waitConnected()) {
        state.SkipWithError("no connection");
        return;
    }
    const std::string frame = zorvi::SignalFrame::build(zorvi::MsgChat, std::string(kFrameBody, 'r'));
    std::vector<double> trips;
    int sent = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        session.send(frame.data(), int(frame.size()), sent, 1);
        // The count waited for grows with each round: the first sends with 0 and waits for 1
        // frame, the second sends with 1 and waits for 2.
        if (!waiter.waitFrames(++sent)) {
            state.SkipWithError("frame lost");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Samples are kept in milliseconds, while SetIterationTime() takes seconds.
        trips.push_back(seconds * 1e3);
        state.SetIterationTime(seconds);
    }
    session.stop();
    state.counters["p50_ms"] = median(trips);
    medians()[std::to_string(lossPercent)] = median(trips);
}

// The floor: the same frame sent over a bare socket to an echo thread, with no session or relay
// between.
void datagramRoundTrip(benchmark::State &state)
{
    const int server = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address);
    // The address was bound with port 0, so the kernel chose a free port; this reads it back for
    // the client to connect to.
    getsockname(server, reinterpret_cast<sockaddr *>(&address), &length);
    const int client = socket(AF_INET, SOCK_DGRAM, 0);
    // On a UDP socket this exchanges no packets. It sets the peer, so that plain send() and recv()
    // can be used below.
    connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address);
    std::atomic<bool> stopping {false};
    std::thread echo([&] {
        char buffer[2048];
        while (!stopping) {
            pollfd readable {server, POLLIN, 0};
            // The 50 ms limit lets the thread look at the stop flag again. A blocking recvfrom()
            // would keep join() waiting forever once the client has gone quiet.
            if (poll(&readable, 1, 50) <= 0)
                continue;
            sockaddr_storage from {};
            socklen_t fromLength = sizeof from;
            const ssize_t got
                = recvfrom(server, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (got > 0)
                sendto(server, buffer, size_t(got), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
        }
    });
    const std::string frame = zorvi::SignalFrame::build(zorvi::MsgChat, std::string(kFrameBody, 'r'));
    char buffer[2048];
    std::vector<double> trips;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        send(client, frame.data(), frame.size(), 0);
        pollfd readable {client, POLLIN, 0};
        // Waits at most a second, so a lost datagram ends the run with an error instead of hanging
        // it.
        if (poll(&readable, 1, 1000) <= 0 || recv(client, buffer, sizeof buffer, 0) <= 0) {
            state.SkipWithError("datagram lost");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        trips.push_back(seconds * 1e3);
        state.SetIterationTime(seconds);
    }
    // The echo thread uses the flag and the server socket by reference, so it is stopped and
    // joined before the sockets are closed.
    stopping = true;
    echo.join();
    close(client);
    close(server);
    state.counters["p50_ms"] = median(trips);
    medians()["floor"] = median(trips);
}

// The mean ratio, each p50 beside the floor's, and the clean link's against its goal.
class RoundTripReporter : public RatioReporter
{
public:
    RoundTripReporter()
        : RatioReporter({{"udp", "session", "session round trip over a plain datagram's (mean)"}})
    { }

    void Finalize() override
    {
        const std::map<std::string, double> &p50 = medians();
        const auto floor = p50.find("floor");
        // Without a floor, for instance when a filter left that benchmark out, there is nothing to
        // compare with and just the base's report remains.
        if (floor != p50.end()) {
            for (const auto &[loss, ms] : p50) {
                if (loss == floor->first)
                    continue;
                char line[160];
                std::snprintf(line, sizeof line, "p50 round trip at %s %% loss: %.3f ms (floor %.3f ms)", loss.c_str(),
                              ms, floor->second);
                note("p50 " + loss, line);
            }
            // Only the clean link has a goal, and it is on the difference: with a 1 ms pump, a
            // floor of 0.05 ms and a session median of 1.55 ms give 1.5, within the 2 allowed.
            if (const auto clean = p50.find("0"); clean != p50.end())
                goal("p50 round trip at 0 % loss over the floor's, ms", clean->second - floor->second,
                     {Goal::AtMost, 2.0 * zorvi::UdpKcpSession::pumpIntervalMs});
        }
        // Comes last, when the notes and the goal have been handed to the base.
        RatioReporter::Finalize();
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Named like the clean session run except for the "udp" part, which is what the reporter pairs
    // on; the run at 5 % loss has no such partner.
    benchmark::RegisterBenchmark("roundtrip/udp/loss:0", datagramRoundTrip)
        ->UseManualTime()
        ->Iterations(2000)
        ->Unit(benchmark::kMicrosecond);
    for (int loss : {0, 5})
        benchmark::RegisterBenchmark(("roundtrip/session/loss:" + std::to_string(loss)).c_str(), sessionRoundTrip, loss)
            ->UseManualTime()
            ->Iterations(2000)
            ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    // Initialize() has removed the flags it knows, so whatever is left is a mistyped one and ends
    // the program before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RoundTripReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
