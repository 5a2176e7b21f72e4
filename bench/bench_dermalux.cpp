// The skin-smoothing filter per frame on one thread, side by side in one run
// with:
// - the copy floor: a plain copy of the frame from a cold cache (source and
//   destination flushed from every cache level before each copy, as a frame
//   fresh from a decoder is), and from a warm one for reference. The filter
//   itself starts from a cold frame too; its scratch memory stays warm, as it
//   does from frame to frame;
// - OpenCV's bilateral filter and Gaussian blur;
// - the same filter held to narrower instruction sets.
// Before anything is timed, the filter's output is checked against the plain
// chain of its stages run a whole plane at a time: a faster wrong filter fails
// the run instead of being timed.
// Goals at 1280x720 RGBA: the whole filter within 15 cold frame copies, and
// faster than OpenCV's bilateral filter alone.
#include <Dermalux/dermalux.h>

#include "colour.h"
#include "edgepreserving.h"
#include "filterparams.h"
#include "framepipeline.h"
#include "interleavedruns.h"
#include "overlay.h"
#include "ratioreporter.h"
#include "recursivegauss.h"
#include "simd.h"
#include "threadcputime.h"
#include "warp.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct FrameSize
{
    int width;
    int height;

    // Becomes part of each benchmark's name. The goals in main select "rgba/1280x720" by that
    // text, so a change of the format here must be made there too.
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
    std::size_t pixels() const { return std::size_t(width) * std::size_t(height); }
};

// Both sides of each size must be even, because the 4:2:0 conversions halve them. The goals in
// main are tied to 1280x720, so that size has to stay in the list.
const FrameSize kSizes[] = {{640, 360}, {1280, 720}, {1920, 1080}};
constexpr int kDefaultRadius = 7; // from the default smoothing strength

// A skin tone with soft blotches and grain, B, G, R, A bytes.
std::vector<uint8_t> skinFrame(FrameSize size)
{
    // The fixed seed gives the same picture for a size on every call, so the output check and each
    // benchmark work on equal input without sharing a buffer.
    std::mt19937 random(42);
    std::normal_distribution<float> grain(0.0f, 6.0f);
    std::vector<uint8_t> bytes(size.pixels() * 4);
    const float tone[3] = {120.0f, 150.0f, 205.0f};
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const float blotch = 10.0f * std::sin(float(x) * 0.21f) * std::cos(float(y) * 0.17f);
            uint8_t *p = &bytes[(std::size_t(y) * std::size_t(size.width) + std::size_t(x)) * 4];
            // Clamped before the cast, since converting a float outside 0 to 255 to uint8_t is
            // undefined. Red averages 205 and a blotch adds up to 10, so grain above 40 would
            // overflow the byte.
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(std::clamp(tone[c] + blotch + grain(random), 0.0f, 255.0f));
            p[3] = 255;
        }
    }
    return bytes;
}

// One 4:2:0 frame with its planes in separate buffers and no padding between rows: y has a byte
// per pixel, u and v a quarter of that each.
struct I420
{
    std::vector<uint8_t> y, u, v;
};

I420 toI420(const std::vector<uint8_t> &bgra, FrameSize size)
{
    cv::Mat bgr;
    // The Mat only wraps the caller's bytes. The const_cast is there because its constructor takes
    // a non-const pointer; the conversion just reads from it.
    cv::cvtColor(cv::Mat(size.height, size.width, CV_8UC4, const_cast<uint8_t *>(bgra.data())), bgr,
                 cv::COLOR_BGRA2BGR);
    cv::Mat yuv;
    cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV_I420);
    // OpenCV returns the three planes in one block, luma first. At 1280x720 y takes bytes 0 to
    // 921600, u runs on to 1152000 and v to 1382400, which is luma * 3 / 2.
    const std::size_t luma = size.pixels();
    I420 frame;
    frame.y.assign(yuv.data, yuv.data + luma);
    frame.u.assign(yuv.data + luma, yuv.data + luma * 5 / 4);
    frame.v.assign(yuv.data + luma * 5 / 4, yuv.data + luma * 3 / 2);
    return frame;
}

// Evicts the bytes from every cache level.
void flush(const std::vector<uint8_t> &bytes)
{
    // One flush per 64 bytes, the size of an x86 cache line. The contents stay intact: a modified
    // line is written back to memory before it is dropped.
    for (std::size_t i = 0; i < bytes.size(); i += 64)
        _mm_clflush(bytes.data() + i);
    // Waits for the flushes to complete; otherwise they could still be running when the timed body
    // starts and be charged to it.
    _mm_mfence();
}

// Times body alone by the thread's CPU clock, after prepare, which runs
// untimed before each iteration.
template<class Prepare, class Body> void timed(benchmark::State &state, Prepare prepare, Body body)
{
    for (auto _ : state) {
        prepare();
        const double start = threadCpuSeconds();
        body();
        // Stands before the second clock reading so that the compiler has to finish the body's
        // memory writes inside the timed span.
        benchmark::ClobberMemory();
        // Counts only for benchmarks registered with UseManualTime, so each registration that goes
        // through timed needs that call.
        state.SetIterationTime(threadCpuSeconds() - start);
    }
    // An item is one iteration, which makes the reported items per second frames per second.
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The sigma whose Gaussian the recursive filter of strength q approximates (Young and van Vliet).
double sigmaForStrength(double q)
{
    // Inverts the linear branch of the published formula, which holds from sigma 2.5 up; the
    // threshold is the strength at that sigma, about 1.504. A strength of 2 gives 2.9633 /
    // 0.98711, a sigma of about 3.00.
    if (q >= 0.98711 * 2.5 - 0.96330)
        return (q + 0.96330) / 0.98711;
    // The branch for small sigmas, solved for sigma. A strength of 1 gives a root of about 0.717
    // and a sigma of about 1.81.
    const double root = (3.97156 - q) / 4.14554;
    return (1.0 - root * root) / 0.26891;
}

// The filter's stages one after another, a whole plane at a time, on B, G, R planes.
void planeChain(dermalux::Plane *planes, dermalux::Plane scratch, dermalux::Plane smoothed, FrameSize size)
{
    // Default parameters, as in the benchmarks that call the pipeline directly. The comparison
    // with Dermalux relies on a filter that has had only Init called using the same ones.
    const dermalux::FilterParams params;
    const int radius = dermalux::smoothingRadius(params.smoothing);
    const auto gauss = dermalux::GaussCoefficients::forStrength(dermalux::blurStrength(size.width, size.height));
    dermalux::BlendTable table;
    table.prepare(dermalux::brighteningBeta(params.brightening));
    for (int c = 0; c < 3; ++c) {
        // The order matters. The row pass leaves its result in scratch for the column pass, and
        // only then may gaussRows reuse scratch as working memory. planes[c] must keep the
        // unfiltered plane until blend has read it, so the result is gathered in smoothed and
        // copied back last. A fourth plane, alpha, is not touched.
        dermalux::edgePreservingRows(planes[c], scratch, radius);
        dermalux::edgePreservingColumns(scratch, smoothed, radius);
        dermalux::highPass(planes[c], smoothed);
        dermalux::gaussRows(smoothed, gauss, scratch.data);
        dermalux::gaussColumns(smoothed, gauss);
        dermalux::blend(planes[c], smoothed, table);
        std::copy(smoothed.data, smoothed.data + size.pixels(), planes[c].data);
    }
}

// Six equal planes in one allocation. The planes point into bytes, so the vector must not be
// resized, and a copy of the struct would still point into the original's memory.
struct PlaneMemory
{
    explicit PlaneMemory(FrameSize size)
        : bytes(size.pixels() * 6)
    {
        // At 640x360 a plane is 230400 bytes, so scratch, plane 4, starts at byte 921600.
        for (int i = 0; i < 6; ++i)
            planes[i] = dermalux::Plane {bytes.data() + size.pixels() * std::size_t(i), size.width, size.height};
    }
    std::vector<uint8_t> bytes;
    dermalux::Plane planes[6]; // B, G, R, A, scratch, smoothed
};

// The expected result for packed pixels: split into planes, run the stages, join again, then warp
// the finished rows. Alpha bypasses the stages but is joined in before the warp, so it is moved
// along with the colours.
std::vector<uint8_t> chainOfPixels(const std::vector<uint8_t> &frame, FrameSize size)
{
    PlaneMemory memory(size);
    dermalux::splitPixels(frame.data(), memory.planes);
    planeChain(memory.planes, memory.planes[4], memory.planes[5], size);
    std::vector<uint8_t> joined(frame.size());
    dermalux::joinPixels(memory.planes, joined.data());
    std::vector<uint8_t> out(frame.size());
    // Depends on the width alone, so it is worked out once and used for every row.
    const auto runs = dermalux::columnRuns(
        dermalux::stretchSourceColumns(size.width, dermalux::stretchFactor(dermalux::FilterParams().warp)));
    const std::size_t rowBytes = std::size_t(size.width) * 4;
    for (int y = 0; y < size.height; ++y)
        dermalux::warpRow(joined.data() + y * rowBytes, out.data() + y * rowBytes, runs, 4);
    return out;
}

// The expected result for 4:2:0 input. It differs from chainOfPixels in warping each colour plane
// by itself, one byte per pixel instead of four, before the conversion back.
I420 chainOfPlanes(const I420 &frame, FrameSize size)
{
    PlaneMemory memory(size);
    dermalux::yuv420ToBgr(frame.y.data(), frame.u.data(), frame.v.data(), memory.planes);
    planeChain(memory.planes, memory.planes[4], memory.planes[5], size);
    const auto runs = dermalux::columnRuns(
        dermalux::stretchSourceColumns(size.width, dermalux::stretchFactor(dermalux::FilterParams().warp)));
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < size.height; ++y) {
            // The row is copied aside so that warpRow does not overwrite columns it has yet to
            // read. Plane 4 is free for this once planeChain has returned.
            std::copy(memory.planes[c].row(y), memory.planes[c].row(y) + size.width, memory.planes[4].row(y));
            dermalux::warpRow(memory.planes[4].row(y), memory.planes[c].row(y), runs, 1);
        }
    }
    // Copied for its buffer sizes: bgrToYuv420 gets bare pointers and needs the planes allocated
    // already.
    I420 out = frame;
    dermalux::bgrToYuv420(memory.planes, out.y.data(), out.u.data(), out.v.data());
    return out;
}

// The filter against the plane-by-plane chain, byte for byte.
bool outputMatchesTheChain(FrameSize size)
{
    const std::vector<uint8_t> frame = skinFrame(size);
    std::vector<uint8_t> filtered = frame;
    Dermalux filter;
    filter.Init(size.width, size.height);
    filter.HandleData(filtered.data(), int(filtered.size()));
    const bool packedSame = filtered == chainOfPixels(frame, size);

    const I420 planar = toI420(frame, size);
    I420 filteredPlanar = planar;
    filter.HandleYUV420(filteredPlanar.y.data(), filteredPlanar.u.data(), filteredPlanar.v.data());
    const I420 expected = chainOfPlanes(planar, size);
    const bool planarSame
        = filteredPlanar.y == expected.y && filteredPlanar.u == expected.u && filteredPlanar.v == expected.v;
    RatioReporter::note("c " + size.name(),
                        "output check " + size.name() + ": RGBA " + (packedSame ? "identical" : "DIFFERENT") + ", I420 "
                            + (planarSame ? "identical" : "DIFFERENT") + " to the plane-by-plane chain of the stages");
    // The last condition fails a run in which filter and chain agree merely because neither
    // changed the picture.
    return packedSame && planarSame && filtered != frame;
}

void registerRgba(FrameSize size)
{
    // Names read layout/size/variant/work. The pairs in main name the variant; the last part keeps
    // the whole frame apart from the blur, since "dermalux" has both.
    const std::string prefix = "rgba/" + size.name() + "/";
    const std::size_t bytes = size.pixels() * 4;

    benchmark::RegisterBenchmark((prefix + "copy_cold/frame").c_str(), [size, bytes](benchmark::State &state) {
        const std::vector<uint8_t> src = skinFrame(size);
        // Filling the target touches its pages beforehand, so first-use page faults stay out of
        // the timed copy.
        std::vector<uint8_t> dst(bytes, 1);
        timed(
            state, [&] { flush(src), flush(dst); }, [&] { std::memcpy(dst.data(), src.data(), bytes); });
    })->UseManualTime();
    benchmark::RegisterBenchmark((prefix + "copy_warm/frame").c_str(), [size, bytes](benchmark::State &state) {
        const std::vector<uint8_t> src = skinFrame(size);
        std::vector<uint8_t> dst(bytes, 1);
        timed(
            state, [] {}, [&] { std::memcpy(dst.data(), src.data(), bytes); });
    })->UseManualTime();
    benchmark::RegisterBenchmark((prefix + "dermalux/frame").c_str(), [size](benchmark::State &state) {
        // Filtered in place and not refilled, so from the second iteration on the input is the
        // previous output.
        std::vector<uint8_t> frame = skinFrame(size);
        Dermalux filter;
        filter.Init(size.width, size.height);
        timed(
            state, [&] { flush(frame); }, [&] { filter.HandleData(frame.data(), int(frame.size())); });
    })->UseManualTime();
    // The same pipeline held to narrower forms, to show what each buys.
    for (auto [name, form] : {std::pair {"dermalux_avx2", dermalux::simd::Form::Avx2},
                              std::pair {"dermalux_scalar", dermalux::simd::Form::Scalar}}) {
        // Where this form is already the widest, the plain "dermalux" run covers it; where the
        // processor lacks it, it cannot run.
        if (form == dermalux::simd::widest() || !dermalux::simd::available(form))
            continue;
        benchmark::RegisterBenchmark((prefix + name + "/frame").c_str(), [size, form = form](benchmark::State &state) {
            // The choice outlasts this benchmark, which is why the widest form is put back at the
            // end; without that, later benchmarks would run narrowed.
            dermalux::simd::choose(form);
            std::vector<uint8_t> frame = skinFrame(size);
            dermalux::FramePipeline pipeline;
            timed(
                state, [&] { flush(frame); },
                [&] { pipeline.filterPixels(frame.data(), size.width, size.height, dermalux::FilterParams()); });
            dermalux::simd::choose(dermalux::simd::widest());
        })->UseManualTime();
    }
    benchmark::RegisterBenchmark((prefix + "opencv_bilateral/frame").c_str(), [size](benchmark::State &state) {
        std::vector<uint8_t> frame = skinFrame(size);
        cv::Mat bgr, out;
        // The bilateral filter takes three channels only; the conversion is not timed.
        cv::cvtColor(cv::Mat(size.height, size.width, CV_8UC4, frame.data()), bgr, cv::COLOR_BGRA2BGR);
        timed(
            state, [] {}, [&] { cv::bilateralFilter(bgr, out, 2 * kDefaultRadius + 1, 30.0, kDefaultRadius); });
    })->UseManualTime();

    // The blur alone, next to OpenCV's Gaussian blur of the same strength.
    benchmark::RegisterBenchmark((prefix + "dermalux/blur").c_str(), [size](benchmark::State &state) {
        PlaneMemory memory(size);
        dermalux::splitPixels(skinFrame(size).data(), memory.planes);
        const auto gauss = dermalux::GaussCoefficients::forStrength(dermalux::blurStrength(size.width, size.height));
        timed(
            state, [] {},
            [&] {
                for (int c = 0; c < 3; ++c) {
                    dermalux::gaussRows(memory.planes[c], gauss, memory.planes[4].data);
                    dermalux::gaussColumns(memory.planes[c], gauss);
                }
            });
    })->UseManualTime();
    benchmark::RegisterBenchmark((prefix + "opencv_gaussian/blur").c_str(), [size](benchmark::State &state) {
        std::vector<uint8_t> frame = skinFrame(size);
        const cv::Mat in(size.height, size.width, CV_8UC4, frame.data());
        cv::Mat out;
        // The blur strength is turned into a sigma so that both blurs are equally wide; the empty
        // kernel size lets OpenCV derive the kernel from it.
        const double sigma = sigmaForStrength(dermalux::blurStrength(size.width, size.height));
        timed(
            state, [] {}, [&] { cv::GaussianBlur(in, out, cv::Size(0, 0), sigma); });
        state.SetLabel("sigma " + std::to_string(sigma).substr(0, 4));
    })->UseManualTime();
}

void registerI420(FrameSize size)
{
    const std::string prefix = "i420/" + size.name() + "/";
    const I420 input = toI420(skinFrame(size), size);

    // Copies into existing buffers, so the target must already have the source's plane sizes;
    // callers start it as a copy of the input.
    auto copyFrame = [](const I420 &from, I420 &to) {
        std::memcpy(to.y.data(), from.y.data(), from.y.size());
        std::memcpy(to.u.data(), from.u.data(), from.u.size());
        std::memcpy(to.v.data(), from.v.data(), from.v.size());
    };
    auto flushFrame = [](const I420 &frame) {
        flush(frame.y);
        flush(frame.u);
        flush(frame.v);
    };
    benchmark::RegisterBenchmark((prefix + "copy_cold/frame").c_str(),
                                 [input, copyFrame, flushFrame](benchmark::State &state) {
                                     I420 out = input;
                                     timed(
                                         state, [&] { flushFrame(input), flushFrame(out); },
                                         [&] { copyFrame(input, out); });
                                 })
        ->UseManualTime();
    benchmark::RegisterBenchmark((prefix + "copy_warm/frame").c_str(), [input, copyFrame](benchmark::State &state) {
        I420 out = input;
        timed(
            state, [] {}, [&] { copyFrame(input, out); });
    })->UseManualTime();
    benchmark::RegisterBenchmark((prefix + "dermalux/frame").c_str(),
                                 [size, input, flushFrame](benchmark::State &state) {
                                     I420 frame = input;
                                     Dermalux filter;
                                     filter.Init(size.width, size.height);
                                     timed(
                                         state, [&] { flushFrame(frame); },
                                         [&] { filter.HandleYUV420(frame.y.data(), frame.u.data(), frame.v.data()); });
                                 })
        ->UseManualTime();
    // OpenCV's nearest equivalent: to BGR, bilateral filter, back to 4:2:0.
    benchmark::RegisterBenchmark((prefix + "opencv_bilateral/frame").c_str(), [size, input](benchmark::State &state) {
        // OpenCV expects 4:2:0 as one single-channel image half as tall again: 1080 rows for a
        // height of 720, with u and v packed behind the luma.
        cv::Mat yuv(size.height * 3 / 2, size.width, CV_8UC1);
        std::copy(input.y.begin(), input.y.end(), yuv.data);
        std::copy(input.u.begin(), input.u.end(), yuv.data + input.y.size());
        std::copy(input.v.begin(), input.v.end(), yuv.data + input.y.size() + input.u.size());
        cv::Mat bgr, smoothed, out;
        timed(
            state, [] {},
            [&] {
                // Both conversions are timed here, unlike in the RGBA case, because the filter too
                // takes and returns 4:2:0.
                cv::cvtColor(yuv, bgr, cv::COLOR_YUV2BGR_I420);
                cv::bilateralFilter(bgr, smoothed, 2 * kDefaultRadius + 1, 30.0, kDefaultRadius);
                cv::cvtColor(smoothed, out, cv::COLOR_BGR2YUV_I420);
            });
    })->UseManualTime();
}

} // namespace

int main(int argc, char **argv)
{
    // The timing reads the calling thread's CPU clock, so work OpenCV handed to other threads
    // would go uncounted.
    cv::setNumThreads(1);
    bool outputsMatch = true;
    for (const FrameSize &size : kSizes) {
        // The check stands left of && so that every size is checked and noted even after one has
        // failed.
        outputsMatch = outputMatchesTheChain(size) && outputsMatch;
        registerRgba(size);
        registerI420(size);
    }
    if (!outputsMatch) {
        std::fprintf(stderr, "the filter's output differs from the chain of its stages\n");
        return 1;
    }
    // From here on the arguments are read through runs, not from main's own argc and argv.
    InterleavedRuns runs(argc, argv);
    benchmark::Initialize(&runs.argc(), runs.argv());
    if (benchmark::ReportUnrecognizedArguments(runs.argc(), runs.argv()))
        return 1;
    // Each ratio is the second variant's time over the first's: with a cold copy of 0.5 ms the
    // filter may take 7.5 ms. Clock::Real holds the times set by timed, since the library reports
    // manual time as real time.
    RatioReporter reporter({{"copy_cold",
                             "dermalux",
                             "the whole filter in cold frame copies",
                             1.0,
                             RatioReporter::Clock::Real,
                             {RatioReporter::Goal::AtMost, 15.0, "rgba/1280x720"}},
                            {"copy_warm", "dermalux", "the whole filter in warm (cache-resident) frame copies"},
                            {"dermalux",
                             "opencv_bilateral",
                             "",
                             1.0,
                             RatioReporter::Clock::Real,
                             {RatioReporter::Goal::AtLeast, 1, "rgba/1280x720"}},
                            {"dermalux", "dermalux_avx2"},
                            {"dermalux", "dermalux_scalar"},
                            {"dermalux", "opencv_gaussian"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
