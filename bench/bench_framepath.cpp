// A publication fed with pictures by the host: the host hands a picture to
// the publish thread (setYuvData copies it into the thread's buffer) and the
// engine asks the event bridge for it (the bridge copies it into the
// engine's buffer), beside two plain memcpy of the same bytes, the floor:
//
// - frame/ours/<w>/<h>: setYuvData plus the bridge's answer to the engine;
// - frame/memcpy/<w>/<h>: two memcpy of w*h*3/2 bytes.
//
// No Debian package has this path to compare with. Goal: at least 0.8x the
// floor, and no allocation per picture (the "allocs" counter).
#include "fakeaudioendpoints.h"
#include "fakeaveengine.h"
#include "ratioreporter.h"
#include "vqmediabridge.h"
#include "vqmediahelper.h"
#include "vqpublishthread.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The allocations of each thread: a picture's path runs on the host's.
thread_local long t_allocations = 0;

std::vector<unsigned char> picture(int width, int height)
{
    std::vector<unsigned char> bytes(size_t(width) * size_t(height) * 3 / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 31);
    return bytes;
}

void ours(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    FakeAveEngine engine;
    zorvi::VqMediaBridge bridge;
    FakeAudioEndpoints audio;
    zorvi::VqMediaHelper helper(engine, bridge, audio);
    zorvi::VqPublishThread thread(helper, bridge, [] { return zorvi::VqStreamUser(); });
    const int handle = 7;
    bridge.setFrameSource(handle, &thread);
    const std::vector<unsigned char> in = picture(width, height);
    std::vector<unsigned char> out(kAveMaxExternalFrameBytes);
    int length = 0, w = 0, h = 0;
    // The first picture sizes the buffers it goes through.
    thread.setYuvData(in.data(), width, height);
    bridge.OnAveExternalVideoFrameRequest(out.data(), &length, handle, &w, &h);
    const long before = t_allocations;
    for (auto _ : state) {
        thread.setYuvData(in.data(), width, height);
        bridge.OnAveExternalVideoFrameRequest(out.data(), &length, handle, &w, &h);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double allocationsPerPicture = double(t_allocations - before) / double(state.iterations());
    state.counters["allocs"] = allocationsPerPicture;
    RatioReporter::goal("allocations per picture at " + std::to_string(width) + "x" + std::to_string(height),
                        allocationsPerPicture, {RatioReporter::Goal::AtMost, 0});
    if (size_t(length) != in.size() || std::memcmp(out.data(), in.data(), in.size()) != 0)
        state.SkipWithError("the engine got another picture");
    bridge.removeFrameSource(handle);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

void twoCopies(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const std::vector<unsigned char> in = picture(width, height);
    std::vector<unsigned char> middle(kAveMaxExternalFrameBytes);
    std::vector<unsigned char> out(kAveMaxExternalFrameBytes);
    for (auto _ : state) {
        std::memcpy(middle.data(), in.data(), in.size());
        benchmark::ClobberMemory();
        std::memcpy(out.data(), middle.data(), in.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}

} // namespace

// Counts every allocation of each thread; GCC cannot see that these delete
// operators free what the new operator above them took with malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void *operator new(size_t size)
{
    ++t_allocations;
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, size_t) noexcept
{
    std::free(p);
}

#pragma GCC diagnostic pop

int main(int argc, char **argv)
{
    using Function = void (*)(benchmark::State &);
    const std::pair<const char *, Function> ways[] = {{"ours", ours}, {"memcpy", twoCopies}};
    for (const auto &[tag, function] : ways) {
        const std::string name = std::string("frame/") + tag;
        benchmark::RegisterBenchmark(name.c_str(), function)
            ->Args({640, 360})
            ->Args({1280, 720})
            ->Args({1920, 1080})
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(
        {{"ours", "memcpy", "", 1.0, RatioReporter::Clock::Real, {RatioReporter::Goal::AtLeast, 0.8}}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
