// The settings dialog's camera preview step: one tightly packed I420 frame
// to a BGRA picture of the same size, as the dialog and the device check do
// for every frame, beside libyuv's conversion of the same frame:
//
// - preview/ours/<w>/<h>: the preview converter (swscale, buffers kept);
// - preview/libyuv/<w>/<h>: I420ToARGB into a kept buffer.
//
// Goal: ours within 2x of libyuv. A frame of an unchanged size allocates
// nothing: the run counts the converter's rebuilds, which stay at the first.
#include "previewframeconverter.h"
#include "ratioreporter.h"
#include "yuvtestframe.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>

#include <vector>

namespace {

void ours(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const QByteArray frame = yuvTestFrame(width, height);
    PreviewFrameConverter converter;
    converter.convert(frame, width, height);
    const int rebuilds = converter.rebuilds();
    for (auto _ : state) {
        if (!converter.convert(frame, width, height)) {
            state.SkipWithError("frame refused");
            return;
        }
        benchmark::DoNotOptimize(converter.picture().constBits());
        benchmark::ClobberMemory();
    }
    if (converter.rebuilds() != rebuilds)
        state.SkipWithError("rebuilt for a frame of the same size");
    state.SetItemsProcessed(state.iterations());
}

void libyuvArgb(benchmark::State &state)
{
    runYuvToArgb(state, libyuv::I420ToARGB);
}

void sizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Args({640, 480})->Args({1280, 720})->Args({1280, 960})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(ours)->Name("preview/ours")->Apply(sizes);
BENCHMARK(libyuvArgb)->Name("preview/libyuv")->Apply(sizes);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(
        {{"ours", "libyuv", "", 1.0, RatioReporter::Clock::Real, {RatioReporter::Goal::AtLeast, 1 / 2.0}}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
