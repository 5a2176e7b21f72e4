// Packing a camera picture's three planes into one tight I420 buffer, as the
// RTC engine controller does for every captured and every received picture,
// beside libyuv's plane copy of the same picture and a plain copy of its
// bytes:
//
// - pack/ours/<layout>/<w>/<h>: the controller's packing into a reused buffer;
// - pack/libyuv/<layout>/<w>/<h>: I420Copy into tight planes;
// - pack/memcpy/<layout>/<w>/<h>: one memcpy of w*h*3/2 bytes, the floor.
//
// The planes lie back to back in one block; "tight" ones have strides w,
// w/2, w/2, "padded" ones 64 bytes more per luma row and 32 per chroma row,
// as decoders and cameras hand them out.
// Goals: ours within 1.2x of libyuv when padded, within 1.1x of memcpy when tight.
#include "agoracontroller.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>
#include <libyuv/planar_functions.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Picture
{
    int width = 0;
    int height = 0;
    int yStride = 0;
    int cStride = 0;
    // The three planes back to back in one block, as the engine hands them.
    std::vector<uint8_t> bytes;
    uint8_t *y = nullptr;
    uint8_t *u = nullptr;
    uint8_t *v = nullptr;

    Picture(int w, int h, bool padded)
        : width(w)
        , height(h)
        , yStride(padded ? w + 64 : w)
        , cStride(padded ? w / 2 + 32 : w / 2)
        , bytes(size_t(yStride) * h + 2 * size_t(cStride) * (h / 2))
    {
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 31);
        y = bytes.data();
        u = y + size_t(yStride) * h;
        v = u + size_t(cStride) * (h / 2);
    }

    RtcVideoFrame frame()
    {
        RtcVideoFrame made;
        made.width = width;
        made.height = height;
        made.yStride = yStride;
        made.uStride = cStride;
        made.vStride = cStride;
        made.yBuffer = y;
        made.uBuffer = u;
        made.vBuffer = v;
        return made;
    }
};

void done(benchmark::State &state, const Picture &picture)
{
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(picture.width) * picture.height * 3 / 2);
}

void ours(benchmark::State &state, bool padded)
{
    Picture picture(int(state.range(0)), int(state.range(1)), padded);
    const RtcVideoFrame frame = picture.frame();
    QByteArray buffer;
    for (auto _ : state) {
        if (!AgoraController::packYuv420(frame, buffer)) {
            state.SkipWithError("not packed");
            return;
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    done(state, picture);
}

void libyuvCopy(benchmark::State &state, bool padded)
{
    Picture picture(int(state.range(0)), int(state.range(1)), padded);
    const int w = picture.width;
    const int h = picture.height;
    std::vector<uint8_t> out(size_t(w) * h * 3 / 2);
    uint8_t *outU = out.data() + size_t(w) * h;
    uint8_t *outV = outU + size_t(w / 2) * (h / 2);
    for (auto _ : state) {
        libyuv::I420Copy(picture.y, picture.yStride, picture.u, picture.cStride, picture.v, picture.cStride, out.data(),
                         w, outU, w / 2, outV, w / 2, w, h);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    done(state, picture);
}

void copy(benchmark::State &state, bool padded)
{
    Picture picture(int(state.range(0)), int(state.range(1)), padded);
    const size_t bytes = size_t(picture.width) * picture.height * 3 / 2;
    std::vector<uint8_t> out(bytes);
    for (auto _ : state) {
        std::memcpy(out.data(), picture.bytes.data(), bytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    done(state, picture);
}

} // namespace

int main(int argc, char **argv)
{
    using Function = void (*)(benchmark::State &, bool);
    const std::pair<const char *, Function> ways[] = {{"ours", ours}, {"libyuv", libyuvCopy}, {"memcpy", copy}};
    for (const auto &[tag, function] : ways)
        for (bool padded : {false, true}) {
            const std::string name = std::string("pack/") + tag + (padded ? "/padded" : "/tight");
            benchmark::RegisterBenchmark(name.c_str(), function, padded)
                ->Args({640, 480})
                ->Args({1280, 720})
                ->Args({1920, 1080})
                ->Unit(benchmark::kMicrosecond);
        }
    benchmark::Initialize(&argc, argv);
    using Goal = RatioReporter::Goal;
    const auto real = RatioReporter::Clock::Real;
    RatioReporter reporter({{"ours", "libyuv", "", 1.0, real, {Goal::AtLeast, 1 / 1.2, "padded"}},
                            {"ours", "memcpy", "", 1.0, real, {Goal::AtLeast, 1 / 1.1, "tight"}}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
