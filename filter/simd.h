#pragma once

// The kernels have a portable scalar form and, on x86-64, AVX2 forms for the
// bulk of each row; both give the same bytes.

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define DERMALUX_HAS_AVX2_KERNELS 1
#define DERMALUX_AVX2 __attribute__((target("avx2")))
#else
#define DERMALUX_HAS_AVX2_KERNELS 0
#define DERMALUX_AVX2
#endif

namespace dermalux::simd {

// True when the AVX2 forms may run: the processor has AVX2 and they are allowed.
bool avx2();
// Lets a test or benchmark run the scalar forms on any processor.
void allowAvx2(bool allowed);

} // namespace dermalux::simd
