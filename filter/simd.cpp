#include "simd.h"

#include <atomic>

namespace dermalux::simd {

namespace {

bool processorHasAvx2()
{
#if DERMALUX_HAS_AVX2_KERNELS
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

std::atomic<bool> g_allowed{true};

} // namespace

bool avx2()
{
    static const bool present = processorHasAvx2();
    return present && g_allowed.load(std::memory_order_relaxed);
}

void allowAvx2(bool allowed)
{
    g_allowed.store(allowed, std::memory_order_relaxed);
}

} // namespace dermalux::simd
