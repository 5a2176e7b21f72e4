#pragma once

#include <cstddef>
#include <cstdint>

namespace zorvi {

// Instruction sets the GF(2^8) bulk kernels are built for, narrowest first.
// Table is the portable look-up version and the oracle the vector versions
// are tested against; Avx512Gfni multiplies with the Galois-field affine instruction.
enum class GfIsa { Table, Ssse3, Avx2, Avx512, Avx512Gfni };

bool gfIsaAvailable(GfIsa isa);
GfIsa gfBestIsa();
const char *gfIsaName(GfIsa isa);

// out[r][i] = sum over c of coeffs[r * cols + c] * in[c][i], for r < rows, i < length.
// The outputs must not overlap the inputs.
void gfMatrixMul(GfIsa isa, const uint8_t *coeffs, int rows, int cols, const uint8_t *const *in, uint8_t *const *out,
                 size_t length);

// out[i] = c * in[i], or out[i] ^= c * in[i] when accumulate is set.
void gfMulSlice(GfIsa isa, uint8_t c, const uint8_t *in, uint8_t *out, size_t length, bool accumulate);

} // namespace zorvi
