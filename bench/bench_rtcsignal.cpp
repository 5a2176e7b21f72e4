// The SDK's TCP signalling transport (RtcSignal) against a length-prefixed
// libevent client, both talking to the same echo server on loopback in the
// same run:
//
// - frames/<rtcsignal|libevent>/bytes:<n>: a batch of frames of n bytes
//   (5 B, 1 KB, 64 KB and 100 000 B, header included) queued at once, until
//   the last has come back; frames and MB per second.
// - idle/<rtcsignal|libevent>: one 5-byte frame sent on an idle link, until
//   the echo has come back (the send-to-peer time, both ways).
//
// The goal for both: RtcSignal within 2x of libevent (a ratio above 0.5).
#include "framewaiter.h"
#include "interleavedruns.h"
#include "ratioreporter.h"
#include "signal/rtcsignalobserve.h"
#include "signal/signalframe.h"
#include "signal/tcp/rtcsignal.h"
#include "tcpecho.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// About 2 MB per batch, at least 20 frames.
int framesPerBatch(int frameBytes)
{
    return std::max(20, std::min(2000, 2 * 1024 * 1024 / frameBytes));
}

std::string frameOf(int frameBytes)
{
    return zorvi::SignalFrame::build(zorvi::MsgChat,
                                     std::string(size_t(frameBytes - zorvi::SignalFrame::headerSize), 'r'));
}

// Per iteration, sends `batch` frames and waits until all have come back.
void timeEchoes(benchmark::State &state, int frameBytes, int batch,
                const std::function<void(const std::string &, int)> &send, const std::function<bool(long)> &waitFrames)
{
    const std::string frame = frameOf(frameBytes);
    long expected = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            send(frame, i);
        expected += batch;
        if (!waitFrames(expected)) {
            state.SkipWithError("echo lost");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * batch);
    state.SetBytesProcessed(int64_t(state.iterations()) * batch * frameBytes);
}

// Sends `batch` frames per iteration through RtcSignal and waits for their echoes.
void runRtcSignal(benchmark::State &state, int frameBytes, int batch)
{
    TcpEcho echo;
    FrameWaiter counter(zorvi::MsgChat);
    {
        zorvi::RtcSignal signal(&counter, {{"127.0.0.1", echo.port()}});
        signal.StartRtcSingnal();
        if (!counter.waitConnected()) {
            state.SkipWithError("no connection");
            return;
        }
        timeEchoes(
            state, frameBytes, batch,
            [&](const std::string &frame, int id) { signal.sendMsg(frame.data(), int(frame.size()), id); },
            [&](long count) { return counter.waitFrames(count); });
    }
}

// A length-prefixed client on libevent: writes the frames into one
// bufferevent and reads the echoes back by their length fields.
class LibeventClient
{
public:
    explicit LibeventClient(int port)
    {
        m_base = event_base_new();
        m_event = bufferevent_socket_new(m_base, -1, BEV_OPT_CLOSE_ON_FREE);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        bufferevent_setcb(m_event, &LibeventClient::onRead, nullptr, nullptr, this);
        // Its defaults read and write 16 KB per call; the anchor gets the
        // larger calls RtcSignal makes.
        bufferevent_set_max_single_read(m_event, 256 * 1024);
        bufferevent_set_max_single_write(m_event, 256 * 1024);
        bufferevent_enable(m_event, EV_READ | EV_WRITE);
        m_connected = bufferevent_socket_connect(m_event, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        if (m_connected) {
            const int on = 1;
            setsockopt(bufferevent_getfd(m_event), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
    }
    ~LibeventClient()
    {
        bufferevent_free(m_event);
        event_base_free(m_base);
    }
    bool connected() const { return m_connected; }
    void write(const std::string &frame) { bufferevent_write(m_event, frame.data(), frame.size()); }
    // Runs the loop until `count` frames have come back in all.
    bool waitFrames(long count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_frames < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            event_base_loop(m_base, EVLOOP_ONCE);
        }
        return true;
    }

private:
    static void onRead(bufferevent *event, void *self)
    {
        auto *client = static_cast<LibeventClient *>(self);
        evbuffer *input = bufferevent_get_input(event);
        for (;;) {
            unsigned char header[zorvi::SignalFrame::headerSize];
            if (evbuffer_copyout(input, header, sizeof header) < ssize_t(sizeof header))
                return;
            const int32_t body = zorvi::SignalFrame::bodyLength(reinterpret_cast<const char *>(header));
            const size_t whole = size_t(zorvi::SignalFrame::headerSize) + size_t(body);
            if (evbuffer_get_length(input) < whole)
                return;
            evbuffer_drain(input, whole);
            ++client->m_frames;
        }
    }

    event_base *m_base = nullptr;
    bufferevent *m_event = nullptr;
    bool m_connected = false;
    long m_frames = 0;
};

void runLibevent(benchmark::State &state, int frameBytes, int batch)
{
    TcpEcho echo;
    {
        LibeventClient client(echo.port());
        if (!client.connected()) {
            state.SkipWithError("no connection");
            return;
        }
        timeEchoes(
            state, frameBytes, batch, [&](const std::string &frame, int) { client.write(frame); },
            [&](long count) { return client.waitFrames(count); });
    }
}

void framesRtcSignal(benchmark::State &state)
{
    runRtcSignal(state, int(state.range(0)), framesPerBatch(int(state.range(0))));
}
void framesLibevent(benchmark::State &state)
{
    runLibevent(state, int(state.range(0)), framesPerBatch(int(state.range(0))));
}
void idleRtcSignal(benchmark::State &state)
{
    runRtcSignal(state, 5, 1);
}
void idleLibevent(benchmark::State &state)
{
    runLibevent(state, 5, 1);
}

} // namespace

int main(int argc, char **argv)
{
    for (const auto &[name, run] :
         {std::pair {"frames/rtcsignal", framesRtcSignal}, {"frames/libevent", framesLibevent}}) {
        benchmark::RegisterBenchmark(name, run)
            ->ArgName("bytes")
            ->Arg(5)
            ->Arg(1024)
            ->Arg(64 * 1024)
            ->Arg(100000)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    }
    for (const auto &[name, run] : {std::pair {"idle/rtcsignal", idleRtcSignal}, {"idle/libevent", idleLibevent}})
        benchmark::RegisterBenchmark(name, run)->UseRealTime()->Unit(benchmark::kMicrosecond);
    // The machine's load drifts between one benchmark and the next: the two
    // clients run in interleaved repetitions and stand by their medians.
    InterleavedRuns runs(argc, argv);
    benchmark::Initialize(&runs.argc(), runs.argv());
    if (benchmark::ReportUnrecognizedArguments(runs.argc(), runs.argv()))
        return 1;
    RatioReporter reporter(
        {{"rtcsignal", "libevent", "RtcSignal against a length-prefixed libevent client (goal: above 0.5)"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
