#include "simd.h"

#include "cpufeatures.h"

#include <atomic>

namespace dermalux::simd {

#if DERMALUX_X86_KERNELS
extern const Kernels kAvx2Kernels;
extern const Kernels kAvx512Kernels;
#endif

namespace {

Level detect()
{
#if DERMALUX_X86_KERNELS
    if (cpu::has(cpu::Feature::Avx512))
        return Level::Avx512;
    if (cpu::has(cpu::Feature::Avx2))
        return Level::Avx2;
#endif
    return Level::Scalar;
}

std::atomic<Level> g_limit {Level::Avx512};

} // namespace

Level supported()
{
    static const Level level = detect();
    return level;
}

void limit(Level highest)
{
    g_limit.store(highest, std::memory_order_relaxed);
}

Level active()
{
    const Level cap = g_limit.load(std::memory_order_relaxed);
    return int(cap) < int(supported()) ? cap : supported();
}

const Kernels &kernels()
{
    switch (active()) {
#if DERMALUX_X86_KERNELS
    case Level::Avx512:
        return kAvx512Kernels;
    case Level::Avx2:
        return kAvx2Kernels;
#endif
    default:
        return kScalarKernels;
    }
}

} // namespace dermalux::simd
