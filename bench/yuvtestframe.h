#pragma once

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

// One tightly packed I420 frame of varied bytes, for the benchmarks of the
// video paths, and the conversions they are compared with.
inline QByteArray yuvTestFrame(int width, int height)
{
    QByteArray yuv(width * height * 3 / 2, '\0');
    for (int i = 0; i < yuv.size(); ++i)
        yuv[i] = char((i * 31) ^ (i >> 7));
    return yuv;
}

// Converts one test frame of the state's size (range 0 and 1) to ARGB on
// every iteration with a libyuv-style function of the I420 planes.
using YuvToArgb = int (*)(const uint8_t *, int, const uint8_t *, int, const uint8_t *, int, uint8_t *, int, int, int);
inline void runYuvToArgb(benchmark::State &state, YuvToArgb convert)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const QByteArray frame = yuvTestFrame(width, height);
    const auto *y = reinterpret_cast<const uint8_t *>(frame.constData());
    const uint8_t *u = y + width * height;
    const uint8_t *v = u + width * height / 4;
    std::vector<uint8_t> argb(size_t(width) * height * 4);
    for (auto _ : state) {
        convert(y, width, u, width / 2, v, width / 2, argb.data(), width * 4, width, height);
        benchmark::DoNotOptimize(argb.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
