// The skin-smoothing filter per frame, per stage and whole, on one thread,
// next to OpenCV's bilateral filter and Gaussian blur and a plain copy of the
// frame; a table of ratios follows ("copy/dermalux" 20x means the filter
// takes as long as 20 copies of the frame).
#include <Dermalux/dermalux.h>

#include "colour.h"
#include "edgepreserving.h"
#include "filterparams.h"
#include "framepipeline.h"
#include "overlay.h"
#include "ratioreporter.h"
#include "recursivegauss.h"
#include "simd.h"
#include "warp.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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

    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
    std::size_t pixels() const { return std::size_t(width) * std::size_t(height); }
};

const FrameSize kSizes[] = {{640, 360}, {1280, 720}, {1920, 1080}};
constexpr int kDefaultRadius = 7; // from the default smoothing strength

// A skin tone with soft blotches and grain, B, G, R, A bytes.
std::vector<uint8_t> skinFrame(FrameSize size)
{
    std::mt19937 random(42);
    std::normal_distribution<float> grain(0.0f, 6.0f);
    std::vector<uint8_t> bytes(size.pixels() * 4);
    const float tone[3] = {120.0f, 150.0f, 205.0f};
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const float blotch = 10.0f * std::sin(float(x) * 0.21f) * std::cos(float(y) * 0.17f);
            uint8_t *p = &bytes[(std::size_t(y) * std::size_t(size.width) + std::size_t(x)) * 4];
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(std::clamp(tone[c] + blotch + grain(random), 0.0f, 255.0f));
            p[3] = 255;
        }
    }
    return bytes;
}

struct I420
{
    std::vector<uint8_t> y, u, v;
};

I420 toI420(const std::vector<uint8_t> &bgra, FrameSize size)
{
    cv::Mat bgr;
    cv::cvtColor(cv::Mat(size.height, size.width, CV_8UC4, const_cast<uint8_t *>(bgra.data())), bgr,
                 cv::COLOR_BGRA2BGR);
    cv::Mat yuv;
    cv::cvtColor(bgr, yuv, cv::COLOR_BGR2YUV_I420);
    const std::size_t luma = size.pixels();
    I420 frame;
    frame.y.assign(yuv.data, yuv.data + luma);
    frame.u.assign(yuv.data + luma, yuv.data + luma * 5 / 4);
    frame.v.assign(yuv.data + luma * 5 / 4, yuv.data + luma * 3 / 2);
    return frame;
}

// The sigma whose Gaussian the recursive filter of strength q approximates (Young and van Vliet).
double sigmaForStrength(double q)
{
    if (q >= 0.98711 * 2.5 - 0.96330)
        return (q + 0.96330) / 0.98711;
    const double root = (3.97156 - q) / 4.14554;
    return (1.0 - root * root) / 0.26891;
}

// The unfiltered planes of a frame and room for the stages' results.
struct StagePlanes
{
    explicit StagePlanes(FrameSize size)
        : memory(size.pixels() * 8)
    {
        for (int i = 0; i < 8; ++i)
            planes[i] = dermalux::Plane {memory.data() + size.pixels() * std::size_t(i), size.width, size.height};
        const std::vector<uint8_t> frame = skinFrame(size);
        dermalux::splitPixels(frame.data(), planes);
        for (int c = 0; c < 3; ++c)
            std::copy(planes[c].data, planes[c].data + size.pixels(), planes[4 + c].data);
    }
    const dermalux::Plane *base() const { return planes; }
    const dermalux::Plane *result() const { return planes + 4; }
    const dermalux::Plane &scratch() const { return planes[7]; }

    std::vector<uint8_t> memory;
    dermalux::Plane planes[8];
};

void setFramesProcessed(benchmark::State &state)
{
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void registerRgba(FrameSize size)
{
    const std::string prefix = "rgba/" + size.name() + "/";
    const std::size_t bytes = size.pixels() * 4;

    benchmark::RegisterBenchmark((prefix + "copy/frame").c_str(), [size, bytes](benchmark::State &state) {
        const std::vector<uint8_t> src = skinFrame(size);
        std::vector<uint8_t> dst(bytes);
        for (auto _ : state) {
            std::memcpy(dst.data(), src.data(), bytes);
            benchmark::ClobberMemory();
        }
        setFramesProcessed(state);
    });
    benchmark::RegisterBenchmark((prefix + "dermalux/frame").c_str(), [size](benchmark::State &state) {
        std::vector<uint8_t> frame = skinFrame(size);
        Dermalux filter;
        filter.Init(size.width, size.height);
        for (auto _ : state) {
            filter.HandleData(frame.data(), int(frame.size()));
            benchmark::ClobberMemory();
        }
        setFramesProcessed(state);
    });
    // The same chain held to narrower vector forms, to show what each buys.
    for (auto [name, level] : {std::pair {"dermalux_avx2", dermalux::simd::Level::Avx2},
                               std::pair {"dermalux_scalar", dermalux::simd::Level::Scalar}}) {
        if (int(level) >= int(dermalux::simd::supported()))
            continue;
        benchmark::RegisterBenchmark(
            (prefix + name + "/frame").c_str(), [size, level = level](benchmark::State &state) {
                dermalux::simd::limit(level);
                std::vector<uint8_t> frame = skinFrame(size);
                dermalux::FramePipeline pipeline;
                for (auto _ : state) {
                    pipeline.filterPixels(frame.data(), size.width, size.height, dermalux::FilterParams());
                    benchmark::ClobberMemory();
                }
                dermalux::simd::limit(dermalux::simd::Level::Avx512);
                setFramesProcessed(state);
            });
    }
    benchmark::RegisterBenchmark((prefix + "opencv_bilateral/frame").c_str(), [size](benchmark::State &state) {
        std::vector<uint8_t> frame = skinFrame(size);
        cv::Mat bgr, out;
        // The bilateral filter takes three channels only; the conversion is not timed.
        cv::cvtColor(cv::Mat(size.height, size.width, CV_8UC4, frame.data()), bgr, cv::COLOR_BGRA2BGR);
        for (auto _ : state) {
            cv::bilateralFilter(bgr, out, 2 * kDefaultRadius + 1, 30.0, kDefaultRadius);
            benchmark::ClobberMemory();
        }
        setFramesProcessed(state);
    });

    // The stages, each over the three colour planes as the filter runs them.
    auto stage = [&](const char *name, auto body) {
        benchmark::RegisterBenchmark((prefix + "stage/" + name).c_str(), [size, body](benchmark::State &state) {
            StagePlanes planes(size);
            for (auto _ : state) {
                body(planes, size);
                benchmark::ClobberMemory();
            }
            setFramesProcessed(state);
        });
    };
    stage("split", [](StagePlanes &p, FrameSize size) {
        static std::vector<uint8_t> frame;
        if (frame.size() != size.pixels() * 4)
            frame = skinFrame(size);
        dermalux::splitPixels(frame.data(), p.planes);
    });
    stage("edge_rows", [](StagePlanes &p, FrameSize) {
        for (int c = 0; c < 3; ++c)
            dermalux::edgePreservingRows(p.base()[c], p.scratch(), kDefaultRadius);
    });
    stage("edge_columns", [](StagePlanes &p, FrameSize) {
        for (int c = 0; c < 3; ++c)
            dermalux::edgePreservingColumns(p.base()[c], p.result()[c], kDefaultRadius);
    });
    stage("high_pass", [](StagePlanes &p, FrameSize) {
        for (int c = 0; c < 3; ++c)
            dermalux::highPass(p.base()[c], p.result()[c]);
    });
    // The blur stage, named to pair with OpenCV's Gaussian blur below.
    benchmark::RegisterBenchmark((prefix + "dermalux/blur").c_str(), [size](benchmark::State &state) {
        StagePlanes planes(size);
        const auto gauss = dermalux::GaussCoefficients::forStrength(dermalux::blurStrength(size.width, size.height));
        for (auto _ : state) {
            for (int c = 0; c < 3; ++c) {
                dermalux::gaussRows(planes.result()[c], gauss, planes.scratch().data);
                dermalux::gaussColumns(planes.result()[c], gauss);
            }
            benchmark::ClobberMemory();
        }
        setFramesProcessed(state);
    });
    stage("blend", [](StagePlanes &p, FrameSize) {
        static dermalux::BlendTable table;
        table.prepare(dermalux::brighteningBeta(1.5f));
        for (int c = 0; c < 3; ++c)
            dermalux::blend(p.base()[c], p.result()[c], table);
    });
    stage("stretch_join", [](StagePlanes &p, FrameSize size) {
        static std::vector<uint8_t> frame;
        static std::vector<uint8_t> row;
        frame.resize(size.pixels() * 4);
        row.resize(std::size_t(size.width) * 4);
        const auto runs
            = dermalux::columnRuns(dermalux::stretchSourceColumns(size.width, dermalux::stretchFactor(1.0f)));
        const dermalux::Plane joined[4] = {p.result()[0], p.result()[1], p.result()[2], p.base()[3]};
        for (int y = 0; y < size.height; ++y) {
            dermalux::joinPixels(joined, y, row.data());
            dermalux::warpRow(row.data(), frame.data() + std::size_t(y) * row.size(), runs, 4);
        }
    });

    benchmark::RegisterBenchmark((prefix + "opencv_gaussian/blur").c_str(), [size](benchmark::State &state) {
        std::vector<uint8_t> frame = skinFrame(size);
        const cv::Mat in(size.height, size.width, CV_8UC4, frame.data());
        cv::Mat out;
        const double sigma = sigmaForStrength(dermalux::blurStrength(size.width, size.height));
        for (auto _ : state) {
            cv::GaussianBlur(in, out, cv::Size(0, 0), sigma);
            benchmark::ClobberMemory();
        }
        state.SetLabel("sigma " + std::to_string(sigma).substr(0, 4));
        setFramesProcessed(state);
    });
}

void registerI420(FrameSize size)
{
    const std::string prefix = "i420/" + size.name() + "/";
    const I420 input = toI420(skinFrame(size), size);

    benchmark::RegisterBenchmark((prefix + "copy/frame").c_str(), [input](benchmark::State &state) {
        I420 out = input;
        for (auto _ : state) {
            std::memcpy(out.y.data(), input.y.data(), input.y.size());
            std::memcpy(out.u.data(), input.u.data(), input.u.size());
            std::memcpy(out.v.data(), input.v.data(), input.v.size());
            benchmark::ClobberMemory();
        }
        setFramesProcessed(state);
    });
    benchmark::RegisterBenchmark((prefix + "dermalux/frame").c_str(), [size, input](benchmark::State &state) {
        I420 frame = input;
        Dermalux filter;
        filter.Init(size.width, size.height);
        for (auto _ : state) {
            filter.HandleYUV420(frame.y.data(), frame.u.data(), frame.v.data());
            benchmark::ClobberMemory();
        }
        setFramesProcessed(state);
    });
    // OpenCV's nearest equivalent: to BGR, bilateral filter, back to 4:2:0.
    benchmark::RegisterBenchmark((prefix + "opencv_bilateral/frame").c_str(), [size, input](benchmark::State &state) {
        cv::Mat yuv(size.height * 3 / 2, size.width, CV_8UC1);
        std::copy(input.y.begin(), input.y.end(), yuv.data);
        std::copy(input.u.begin(), input.u.end(), yuv.data + input.y.size());
        std::copy(input.v.begin(), input.v.end(), yuv.data + input.y.size() + input.u.size());
        cv::Mat bgr, smoothed, out;
        for (auto _ : state) {
            cv::cvtColor(yuv, bgr, cv::COLOR_YUV2BGR_I420);
            cv::bilateralFilter(bgr, smoothed, 2 * kDefaultRadius + 1, 30.0, kDefaultRadius);
            cv::cvtColor(smoothed, out, cv::COLOR_BGR2YUV_I420);
            benchmark::ClobberMemory();
        }
        setFramesProcessed(state);
    });
    benchmark::RegisterBenchmark((prefix + "stage/to_bgr").c_str(), [size, input](benchmark::State &state) {
        StagePlanes planes(size);
        for (auto _ : state) {
            dermalux::yuv420ToBgr(input.y.data(), input.u.data(), input.v.data(), planes.base());
            benchmark::ClobberMemory();
        }
        setFramesProcessed(state);
    });
    benchmark::RegisterBenchmark((prefix + "stage/to_i420").c_str(), [size, input](benchmark::State &state) {
        StagePlanes planes(size);
        I420 out = input;
        for (auto _ : state) {
            dermalux::bgrToYuv420(planes.base(), out.y.data(), out.u.data(), out.v.data());
            benchmark::ClobberMemory();
        }
        setFramesProcessed(state);
    });
}

} // namespace

int main(int argc, char **argv)
{
    cv::setNumThreads(1);
    for (const FrameSize &size : kSizes) {
        registerRgba(size);
        registerI420(size);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter({{"dermalux", "opencv_bilateral"},
                            {"copy", "dermalux"},
                            {"dermalux", "dermalux_avx2"},
                            {"dermalux", "dermalux_scalar"},
                            {"dermalux", "opencv_gaussian"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
