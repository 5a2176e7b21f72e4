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
#include <event2/event.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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

// A length-prefixed client on libevent, as a tuned one is written: the
// frames queue in one output buffer that the loop writes as the socket takes
// them, and each time the socket is readable one call reads all it holds (up
// to 256 KB, more than any frame) into one buffer used again and again, from
// which whole frames are taken by their length fields. (This libevent's
// bufferevents read at most 4 KB per call, whatever their read limit says,
// into buffers they allocate and free as the frames pass.)
class LibeventClient
{
public:
    explicit LibeventClient(int port)
        : m_input(kReadBytes)
    {
        m_base = event_base_new();
        m_output = evbuffer_new();
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        m_connected = connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        const int on = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        evutil_make_socket_nonblocking(m_fd);
        m_readable = event_new(m_base, m_fd, EV_READ | EV_PERSIST, &LibeventClient::onReadable, this);
        m_writable = event_new(m_base, m_fd, EV_WRITE | EV_PERSIST, &LibeventClient::onWritable, this);
        event_add(m_readable, nullptr);
    }
    ~LibeventClient()
    {
        event_free(m_readable);
        event_free(m_writable);
        evbuffer_free(m_output);
        ::close(m_fd);
        event_base_free(m_base);
    }
    bool connected() const { return m_connected; }
    void write(const std::string &frame)
    {
        evbuffer_add(m_output, frame.data(), frame.size());
        if (!event_pending(m_writable, EV_WRITE, nullptr))
            event_add(m_writable, nullptr);
    }
    // Runs the loop until `count` frames have come back in all.
    bool waitFrames(long count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_frames < count) {
            if (std::chrono::steady_clock::now() > deadline || m_failed)
                return false;
            event_base_loop(m_base, EVLOOP_ONCE);
        }
        return true;
    }

private:
    static constexpr size_t kReadBytes = 256 * 1024;

    static void onWritable(evutil_socket_t fd, short, void *self)
    {
        auto *client = static_cast<LibeventClient *>(self);
        if (evbuffer_write(client->m_output, fd) < 0 && errno != EAGAIN)
            client->m_failed = true;
        if (evbuffer_get_length(client->m_output) == 0)
            event_del(client->m_writable);
    }

    static void onReadable(evutil_socket_t fd, short, void *self)
    {
        auto *client = static_cast<LibeventClient *>(self);
        std::vector<char> &input = client->m_input;
        const ssize_t got = recv(fd, input.data() + client->m_filled, input.size() - client->m_filled, 0);
        if (got <= 0) {
            client->m_failed = got == 0 || errno != EAGAIN;
            return;
        }
        client->m_filled += size_t(got);
        size_t taken = 0;
        while (client->m_filled - taken >= size_t(zorvi::SignalFrame::headerSize)) {
            const size_t whole
                = size_t(zorvi::SignalFrame::headerSize) + size_t(zorvi::SignalFrame::bodyLength(input.data() + taken));
            if (client->m_filled - taken < whole)
                break;
            taken += whole;
            ++client->m_frames;
        }
        // The start of the next frame goes to the front; it always fits, as no frame comes near the buffer's size.
        std::memmove(input.data(), input.data() + taken, client->m_filled - taken);
        client->m_filled -= taken;
    }

    event_base *m_base = nullptr;
    evbuffer *m_output = nullptr;
    event *m_readable = nullptr;
    event *m_writable = nullptr;
    int m_fd = -1;
    bool m_connected = false;
    bool m_failed = false;
    std::vector<char> m_input;
    size_t m_filled = 0;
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
    RatioReporter reporter({{"rtcsignal",
                             "libevent",
                             "RtcSignal against a length-prefixed libevent client",
                             1.0,
                             RatioReporter::Clock::Real,
                             {RatioReporter::Goal::AtLeast, 0.5}}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
