#include "simd.h"

#include "cpufeatures.h"

#include <atomic>
#include <iterator>

namespace dermalux::simd {

#if DERMALUX_X86_KERNELS
extern const Kernels kAvx2Kernels;
extern const Kernels kAvx512Kernels;
extern const Kernels kAvx512VnniKernels;
extern const Kernels kAvx512VbmiKernels;
extern const Kernels kAvx512VbmiVnniKernels;
#endif

namespace {

// The form a test or a benchmark chose; none (the widest) until then.
constexpr int kNoneChosen = -1;
std::atomic<int> g_chosen {kNoneChosen};

} // namespace

const char *formName(Form form)
{
    switch (form) {
    case Form::Scalar:
        return "scalar";
    case Form::Avx2:
        return "avx2";
    case Form::Avx512:
        return "avx512";
    case Form::Avx512Vnni:
        return "avx512vnni";
    case Form::Avx512Vbmi:
        return "avx512vbmi";
    case Form::Avx512VbmiVnni:
        return "avx512vbmivnni";
    }
    return "?";
}

bool available(Form form)
{
#if DERMALUX_X86_KERNELS
    using cpu::Feature;
    switch (form) {
    case Form::Scalar:
        return true;
    case Form::Avx2:
        return cpu::has(Feature::Avx2);
    case Form::Avx512:
        return cpu::has(Feature::Avx512);
    case Form::Avx512Vnni:
        return cpu::has(Feature::Avx512Vnni);
    case Form::Avx512Vbmi:
        return cpu::has(Feature::Avx512Vbmi);
    case Form::Avx512VbmiVnni:
        return cpu::has(Feature::Avx512Vbmi) && cpu::has(Feature::Avx512Vnni);
    }
    return false;
#else
    return form == Form::Scalar;
#endif
}

Form widest()
{
    static const Form form = [] {
        for (auto it = std::rbegin(kForms); it != std::rend(kForms); ++it) {
            if (available(*it))
                return *it;
        }
        return Form::Scalar;
    }();
    return form;
}

bool choose(Form form)
{
    if (!available(form))
        return false;
    g_chosen.store(int(form), std::memory_order_relaxed);
    return true;
}

Form active()
{
    const int chosen = g_chosen.load(std::memory_order_relaxed);
    return chosen == kNoneChosen ? widest() : Form(chosen);
}

const Kernels &kernels()
{
    switch (active()) {
#if DERMALUX_X86_KERNELS
    case Form::Avx2:
        return kAvx2Kernels;
    case Form::Avx512:
        return kAvx512Kernels;
    case Form::Avx512Vnni:
        return kAvx512VnniKernels;
    case Form::Avx512Vbmi:
        return kAvx512VbmiKernels;
    case Form::Avx512VbmiVnni:
        return kAvx512VbmiVnniKernels;
#endif
    default:
        return kScalarKernels;
    }
}

} // namespace dermalux::simd
