// Frames relayed by the SDK server from one client's session to another's,
// over TCP and over KCP on loopback, through a sink that only forwards,
// against the floor: a plain TCP echo of the same bytes in the same run. A
// batch of frames (one, or a burst) goes out at once and counts when the last
// has arrived.
// The goal is a relay within 3x the echo's time (a ratio above 0.33). The
// SDK's client sends at most one frame per millisecond pump step, so single
// frames are its pattern; a burst over KCP crosses loopback as 1200-byte
// datagrams, which each end sends and takes in batches (sendmmsg/recvmmsg),
// but which the kernel still carries one by one, where TCP carries the burst
// as one segment.
#include "framesession.h"
#include "kcpframeserver.h"
#include "ratioreporter.h"
#include "rawkcpclient.h"
#include "rawtcpclient.h"
#include "signal/signalframe.h"
#include "tcpecho.h"
#include "tcpframeserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

constexpr int kBodyBytes = 200;

// Learns the two clients from their first frames ("a", "b") and forwards
// everything else from one to the other.
class RelaySink : public sdkserver::FrameSink
{
public:
    void onFrame(const std::shared_ptr<sdkserver::FrameSession> &session, uint8_t type,
                 const std::string &body) override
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
    sdkserver::TcpFrameServer server(sink);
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

void relayKcp(benchmark::State &state)
{
    RelaySink sink;
    sdkserver::KcpFrameServer server(sink);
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
    // The receiving client runs on a thread of its own, as a second host would,
    // and sleeps until a datagram comes, as the TCP clients do in recv.
    std::atomic<bool> stopping {false};
    std::atomic<size_t> received {0};
    std::thread receiver([&] {
        while (!stopping) {
            b.waitReadable(1);
            b.pump();
            received += b.frames().size();
            b.clearFrames();
        }
    });
    const std::string body(kBodyBytes, 'r');
    const size_t batch = size_t(state.range(0));
    size_t expected = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < batch; ++i)
            a.sendFrame(zorvi::MsgChat, body);
        expected += batch;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (received < expected && std::chrono::steady_clock::now() < deadline) {
            a.pump();
            std::this_thread::yield();
        }
        if (received < expected) {
            state.SkipWithError("relay broke");
            break;
        }
    }
    stopping = true;
    receiver.join();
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
    for (const auto &[name, run] :
         {std::pair {"frames/tcp", relayTcp}, {"frames/kcp", relayKcp}, {"frames/echo", echoTcp}})
        benchmark::RegisterBenchmark(name, run)->ArgName("batch")->Arg(1)->Arg(100)->UseRealTime()->Unit(
            benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter({{"tcp", "echo", "relay over TCP against a plain TCP echo (goal: above 0.33)"},
                            {"kcp", "echo", "relay over KCP against a plain TCP echo (goal: above 0.33)"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
