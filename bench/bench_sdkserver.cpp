// Frames relayed by the SDK server from one client's session to another's,
// over TCP and over KCP on loopback, through a sink that only forwards,
// against the floor: a plain TCP echo of the same bytes in the same run. A
// batch of frames (one, or a burst) goes out at once and counts when the last
// has arrived.
// The goal is a relay within 3x the echo's time (a ratio above 0.33). The
// SDK's client sends at most one frame per millisecond pump step, so single
// frames are its pattern; a burst over KCP crosses loopback as 1200-byte
// datagrams, which each end hands to the kernel as one segmented send and,
// where the kernel keeps them together, takes in one piece, much as TCP
// carries the burst as one segment.
// The relay runs as sdk-server runs it: its gate asks the kernel's socket
// tables whose each client is. Beside it the KCP relay runs with a gate that
// lets everyone in and asks nothing (--allow-other-users), so that what the
// gate costs shows in a row of its own.
#include "framesession.h"
#include "interleavedruns.h"
#include "kcpframeserver.h"
#include "peergate.h"
#include "ratioreporter.h"
#include "rawkcpclient.h"
#include "rawtcpclient.h"
#include "signal/signalframe.h"
#include "sockdiagsocketowners.h"
#include "tcpecho.h"
#include "tcpframeserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace {

constexpr int kBodyBytes = 200;

// Learns the two clients from their first frames ("a", "b") and forwards
// everything else from one to the other.
class RelaySink : public sdkserver::FrameSink
{
public:
    void onFrame(const std::shared_ptr<sdkserver::FrameSession> &session, uint8_t type, std::string_view body) override
    {
        std::shared_ptr<sdkserver::FrameSession> to;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_a && body == "a")
                m_a = session;
            else if (!m_b && body == "b")
                m_b = session;
            else
                to = session == m_a ? m_b : m_a;
        }
        if (to)
            to->send(type, body);
    }
    void onClosed(const std::shared_ptr<sdkserver::FrameSession> &) override { }

    bool bothKnown()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_a && m_b;
    }

private:
    std::mutex m_lock;
    std::shared_ptr<sdkserver::FrameSession> m_a;
    std::shared_ptr<sdkserver::FrameSession> m_b;
};

bool waitFor(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The gates: the one sdk-server serves its own user with, and the one that
// lets every user in.
sdkserver::PeerGate &ownerGate(bool asksTheKernel)
{
    static SockDiagSocketOwners owners;
    static sdkserver::PeerGate serving(owners, geteuid(), false);
    static sdkserver::PeerGate everyone(owners, geteuid(), true);
    return asksTheKernel ? serving : everyone;
}

std::string batchBytes(int frames)
{
    std::string bytes;
    for (int i = 0; i < frames; ++i)
        bytes += zorvi::SignalFrame::build(zorvi::MsgChat, std::string(kBodyBytes, 'r'));
    return bytes;
}

void relayTcp(benchmark::State &state)
{
    RelaySink sink;
    sdkserver::TcpFrameServer server(sink, ownerGate(true));
    if (!server.start()) {
        state.SkipWithError("no server");
        return;
    }
    sdkservertest::RawTcpClient a(server.port());
    sdkservertest::RawTcpClient b(server.port());
    a.sendFrame(zorvi::MsgLogin, "a");
    b.sendFrame(zorvi::MsgLogin, "b");
    if (!waitFor([&] { return sink.bothKnown(); })) {
        state.SkipWithError("no sessions");
        return;
    }
    const std::string batch = batchBytes(int(state.range(0)));
    for (auto _ : state) {
        if (!a.write(batch) || !b.skip(batch.size())) {
            state.SkipWithError("relay broke");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void relayKcp(benchmark::State &state, bool gateAsks)
{
    RelaySink sink;
    sdkserver::KcpFrameServer server(sink, ownerGate(gateAsks));
    if (!server.start()) {
        state.SkipWithError("no server");
        return;
    }
    sdkservertest::RawKcpClient a(server.port());
    sdkservertest::RawKcpClient b(server.port());
    a.sendFrame(zorvi::MsgLogin, "a");
    b.sendFrame(zorvi::MsgLogin, "b");
    if (!waitFor([&] {
            a.pump();
            b.pump();
            return sink.bothKnown();
        })) {
        state.SkipWithError("no sessions");
        return;
    }
    // As the TCP clients do, one thread writes the batch through one client
    // and then sleeps until the other's datagrams come; the sender is pumped
    // while the receiver waits in vain (a resend) and before each batch (its
    // acknowledgements). The frames are built beforehand and the receiver
    // only counts the bytes, as with the TCP clients' batch; each frame goes
    // as one message, as the SDK's client sends it.
    const std::vector<std::string> frames(size_t(state.range(0)),
                                          zorvi::SignalFrame::build(zorvi::MsgChat, std::string(kBodyBytes, 'r')));
    const size_t batchBytes = frames.size() * frames.front().size();
    for (auto _ : state) {
        for (const std::string &frame : frames)
            a.writeMessage(frame);
        a.pump();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        size_t received = 0;
        while (received < batchBytes && std::chrono::steady_clock::now() < deadline) {
            if (!b.waitReadable(1))
                a.pump();
            received += b.skip();
        }
        if (received < batchBytes) {
            state.SkipWithError("relay broke");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void echoTcp(benchmark::State &state)
{
    TcpEcho echo;
    {
        sdkservertest::RawTcpClient client(echo.port());
        const std::string batch = batchBytes(int(state.range(0)));
        for (auto _ : state) {
            if (!client.write(batch) || !client.skip(batch.size())) {
                state.SkipWithError("echo broke");
                break;
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

} // namespace

int main(int argc, char **argv)
{
    // One frame at a time, as the SDK's clients send them, and bursts.
    using Run = std::function<void(benchmark::State &)>;
    for (const auto &[name, run] : {std::pair<const char *, Run> {"frames/tcp", relayTcp},
                                    {"frames/kcp",
                                     [](benchmark::State &state) {
                                         relayKcp(state, true);
                                     }},
                                    {"frames/kcpopen",
                                     [](benchmark::State &state) {
                                         relayKcp(state, false);
                                     }},
                                    {"frames/echo", echoTcp}})
        benchmark::RegisterBenchmark(name, run)->ArgName("batch")->Arg(1)->Arg(100)->UseRealTime()->Unit(
            benchmark::kMicrosecond);
    InterleavedRuns runs(argc, argv);
    benchmark::Initialize(&runs.argc(), runs.argv());
    if (benchmark::ReportUnrecognizedArguments(runs.argc(), runs.argv()))
        return 1;
    const RatioReporter::Goal goal {RatioReporter::Goal::AtLeast, 0.33};
    RatioReporter reporter(
        {{"tcp", "echo", "relay over TCP against a plain TCP echo", 1.0, RatioReporter::Clock::Real, goal},
         {"kcp", "echo", "relay over KCP against a plain TCP echo", 1.0, RatioReporter::Clock::Real, goal},
         // Below 1 by what the gate's questions to the kernel cost.
         {"kcp", "kcpopen", "relay over KCP, its owner gate against a gate that asks nothing"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
