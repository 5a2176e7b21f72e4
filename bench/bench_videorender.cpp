// One camera frame through the YUV renderer, beside what the CPU would pay
// to convert it or merely copy it:
//
// - frame/widget/<size>: the renderer of a shown camera view takes a new
//   frame, uploads its three planes and draws it (paintGL, then glFinish),
//   its context current as on the GUI thread that only it draws on;
// - frame/libyuv/<size>: libyuv's full-range BT.601 conversion of the same
//   frame to ARGB on the CPU (J420ToARGB), what a renderer without shaders
//   would pay before drawing anything;
// - frame/memcpy/<size>: one copy of the frame's bytes, the floor.
//
// The ratios compare the CPU time of the calling thread: what the GUI thread
// pays per frame. Under Xvfb the GPU is Mesa's software rasteriser, whose
// own threads make the widget's wall time many times longer; on a real GPU
// that work leaves the CPU. Goal: the widget within 3x of libyuv's
// conversion at 1280x720. The widget needs an X server with OpenGL:
// scripts/bench.sh starts one when there is no display.
#include "qtbenchmain.h"
#include "ratioreporter.h"
#include "videorenderopengl.h"
#include "yuvtestframe.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cstring>
#include <vector>

namespace {

// Draws on request instead of on the event loop's schedule.
class DrawnRenderer : public VideoRenderOpenGL
{
public:
    void drawNow()
    {
        paintGL();
        context()->functions()->glFinish();
    }
};

void widget(benchmark::State &state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    DrawnRenderer renderer;
    renderer.setFixedSize(width, height);
    renderer.show();
    for (int waited = 0; waited < 200 && !renderer.isValid(); ++waited)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!renderer.isValid()) {
        state.SkipWithError("no OpenGL context (run under an X server with OpenGL)");
        return;
    }
    renderer.makeCurrent();
    renderer.setYUV420pParameters(width, height, nullptr, width);
    // Two frames taking turns, so every upload carries new bytes.
    const QByteArray frames[2] = {yuvTestFrame(width, height), yuvTestFrame(width, height).toUpper()};
    int turn = 0;
    for (auto _ : state) {
        renderer.setFrameData(frames[turn ^= 1]);
        renderer.drawNow();
    }
    state.SetItemsProcessed(state.iterations());
}

void libyuv(benchmark::State &state)
{
    runYuvToArgb(state, libyuv::J420ToARGB);
}

void copy(benchmark::State &state)
{
    const QByteArray frame = yuvTestFrame(int(state.range(0)), int(state.range(1)));
    std::vector<char> target(size_t(frame.size()));
    for (auto _ : state) {
        std::memcpy(target.data(), frame.constData(), target.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void sizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK(widget)->Name("frame/widget")->Apply(sizes);
BENCHMARK(libyuv)->Name("frame/libyuv")->Apply(sizes);
BENCHMARK(copy)->Name("frame/memcpy")->Apply(sizes);

} // namespace

int main(int argc, char **argv)
{
    // The renderer needs OpenGL, which the offscreen platform lacks.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    const auto threadCpu = RatioReporter::Clock::ThreadCpu;
    RatioReporter reporter(
        {{"widget", "libyuv", {}, 1.0, threadCpu, {RatioReporter::Goal::AtLeast, 1 / 3.0, "1280/720"}},
         {"widget", "memcpy", {}, 1.0, threadCpu}});
    return runQtBenchmarks(argc, argv, reporter);
}
