#pragma once

#include <cstddef>
#include <cstdint>

namespace zorvi {

// GF(2^8) with the polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D) and generator 2.
struct GaloisTables
{
    uint8_t log[256]; // log[0] is unused
    uint8_t exp[510]; // two periods, so exp[log a + log b] needs no reduction
    uint8_t mul[256][256];
    // Per coefficient c: c * i for i < 16, then c * (i << 4): the split nibble
    // tables that byte shuffles multiply with.
    alignas(32) uint8_t nibble[256][32];
    // Per coefficient c: the 8 x 8 bit matrix of multiplying by c, as the
    // Galois-field affine byte instruction takes it (row i, for result bit i,
    // in byte 7 - i).
    uint64_t affine[256];
};

extern const GaloisTables galTables;

inline uint8_t galMultiply(uint8_t a, uint8_t b)
{
    return galTables.mul[a][b];
}

// a^n; 1 when n is 0, 0 when a is 0.
uint8_t galExp(uint8_t a, int n);

// Throws std::invalid_argument when b is 0.
uint8_t galDivide(uint8_t a, uint8_t b);

// out[i] = c * in[i] and out[i] ^= c * in[i] for i < length.
void galMulSlice(uint8_t c, const uint8_t *in, uint8_t *out, size_t length);
void galMulSliceXor(uint8_t c, const uint8_t *in, uint8_t *out, size_t length);

} // namespace zorvi
