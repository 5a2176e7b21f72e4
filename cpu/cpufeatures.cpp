#include "cpufeatures.h"

namespace cpu {

namespace {

struct Features
{
    bool ssse3 = false;
    bool avx2 = false;
    bool avx512 = false;
    bool avx512Vnni = false;
    bool avx512Vbmi = false;
    bool gfni = false;
    bool prefetchWrite = false;
};

Features detect()
{
    Features found;
#if defined(__x86_64__) || defined(__i386__)
    // The compiler's run-time check reads the processor's identification and
    // the operating system's register-saving mask once, at start-up.
    __builtin_cpu_init();
    found.ssse3 = __builtin_cpu_supports("ssse3");
    found.avx2 = __builtin_cpu_supports("avx2");
    found.avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    found.avx512Vnni = found.avx512 && __builtin_cpu_supports("avx512vnni");
    found.avx512Vbmi = found.avx512 && __builtin_cpu_supports("avx512vbmi");
    found.gfni = __builtin_cpu_supports("gfni");
    found.prefetchWrite = __builtin_cpu_supports("prfchw");
#endif
    return found;
}

} // namespace

bool has(Feature feature)
{
    static const Features features = detect();
    switch (feature) {
    case Feature::Ssse3:
        return features.ssse3;
    case Feature::Avx2:
        return features.avx2;
    case Feature::Avx512:
        return features.avx512;
    case Feature::Avx512Vnni:
        return features.avx512Vnni;
    case Feature::Avx512Vbmi:
        return features.avx512Vbmi;
    case Feature::Gfni:
        return features.gfni;
    case Feature::PrefetchWrite:
        return features.prefetchWrite;
    }
    return false;
}

} // namespace cpu
