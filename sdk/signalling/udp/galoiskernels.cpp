#include "galoiskernels.h"

#include "galois.h"

#include "cpufeatures.h"

#include <initializer_list>

namespace zorvi {

#ifdef ZORVI_GF_X86
// Defined in gfkernel_<isa>.cpp, each built for its instruction set. The matrix
// kernels take at least one vector of bytes; the slice kernels return how many
// leading bytes they did.
void gfMatrixMulSsse3(const uint8_t *, int, int, const uint8_t *const *, uint8_t *const *, size_t);
void gfMatrixMulAvx2(const uint8_t *, int, int, const uint8_t *const *, uint8_t *const *, size_t);
void gfMatrixMulAvx512(const uint8_t *, int, int, const uint8_t *const *, uint8_t *const *, size_t);
size_t gfMulSliceSsse3(uint8_t, const uint8_t *, uint8_t *, size_t, bool);
size_t gfMulSliceAvx2(uint8_t, const uint8_t *, uint8_t *, size_t, bool);
size_t gfMulSliceAvx512(uint8_t, const uint8_t *, uint8_t *, size_t, bool);
void gfMatrixMulGfni(const uint8_t *, int, int, const uint8_t *const *, uint8_t *const *, size_t);
size_t gfMulSliceGfni(uint8_t, const uint8_t *, uint8_t *, size_t, bool);
#endif

namespace {

using MatrixKernel = void (*)(const uint8_t *, int, int, const uint8_t *const *, uint8_t *const *, size_t);
using SliceKernel = size_t (*)(uint8_t, const uint8_t *, uint8_t *, size_t, bool);

struct Kernels
{
    MatrixKernel matrix;
    SliceKernel slice;
    size_t width;
};

Kernels kernelsFor(GfIsa isa)
{
#ifdef ZORVI_GF_X86
    switch (isa) {
    case GfIsa::Ssse3:
        return {gfMatrixMulSsse3, gfMulSliceSsse3, 16};
    case GfIsa::Avx2:
        return {gfMatrixMulAvx2, gfMulSliceAvx2, 32};
    case GfIsa::Avx512:
        return {gfMatrixMulAvx512, gfMulSliceAvx512, 64};
    case GfIsa::Avx512Gfni:
        return {gfMatrixMulGfni, gfMulSliceGfni, 64};
    case GfIsa::Table:
        break;
    }
#else
    (void)isa;
#endif
    return {nullptr, nullptr, 0};
}

void mulSliceTable(uint8_t c, const uint8_t *in, uint8_t *out, size_t length, bool accumulate)
{
    const uint8_t *row = galTables.mul[c];
    if (accumulate) {
        for (size_t i = 0; i < length; ++i)
            out[i] ^= row[in[i]];
    } else {
        for (size_t i = 0; i < length; ++i)
            out[i] = row[in[i]];
    }
}

} // namespace

bool gfIsaAvailable(GfIsa isa)
{
    switch (isa) {
    case GfIsa::Table:
        return true;
#ifdef ZORVI_GF_X86
    case GfIsa::Ssse3:
        return cpu::has(cpu::Feature::Ssse3);
    case GfIsa::Avx2:
        return cpu::has(cpu::Feature::Avx2);
    case GfIsa::Avx512:
        return cpu::has(cpu::Feature::Avx512);
    case GfIsa::Avx512Gfni:
        return cpu::has(cpu::Feature::Avx512) && cpu::has(cpu::Feature::Gfni);
#else
    default:
        break;
#endif
    }
    return false;
}

GfIsa gfBestIsa()
{
    static const GfIsa best = [] {
        for (GfIsa isa : {GfIsa::Avx512Gfni, GfIsa::Avx512, GfIsa::Avx2, GfIsa::Ssse3}) {
            if (gfIsaAvailable(isa))
                return isa;
        }
        return GfIsa::Table;
    }();
    return best;
}

const char *gfIsaName(GfIsa isa)
{
    switch (isa) {
    case GfIsa::Table:
        return "table";
    case GfIsa::Ssse3:
        return "ssse3";
    case GfIsa::Avx2:
        return "avx2";
    case GfIsa::Avx512:
        return "avx512";
    case GfIsa::Avx512Gfni:
        return "avx512gfni";
    }
    return "?";
}

void gfMatrixMul(GfIsa isa, const uint8_t *coeffs, int rows, int cols, const uint8_t *const *in, uint8_t *const *out,
                 size_t length)
{
    if (rows <= 0 || cols <= 0 || length == 0)
        return;
    Kernels kernels = kernelsFor(isa);
    // A short span still gets the widest vectors it fills.
    while (kernels.matrix && length < kernels.width)
        kernels = kernelsFor(isa = GfIsa(int(isa) - 1));
    if (kernels.matrix) {
        kernels.matrix(coeffs, rows, cols, in, out, length);
        return;
    }
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c)
            mulSliceTable(coeffs[size_t(r) * size_t(cols) + size_t(c)], in[c], out[r], length, c > 0);
    }
}

void gfMulSlice(GfIsa isa, uint8_t c, const uint8_t *in, uint8_t *out, size_t length, bool accumulate)
{
    const Kernels kernels = kernelsFor(isa);
    const size_t done = kernels.slice ? kernels.slice(c, in, out, length, accumulate) : 0;
    mulSliceTable(c, in + done, out + done, length - done, accumulate);
}

} // namespace zorvi
