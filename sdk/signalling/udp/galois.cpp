#include "galois.h"

#include "galoiskernels.h"

#include <stdexcept>

namespace zorvi {

namespace {

constexpr GaloisTables makeTables()
{
    GaloisTables t {};
    unsigned x = 1;
    for (int i = 0; i < 255; ++i) {
        t.exp[i] = uint8_t(x);
        t.exp[i + 255] = uint8_t(x);
        t.log[x] = uint8_t(i);
        x <<= 1;
        if (x & 0x100)
            x ^= 0x11D;
    }
    for (int a = 1; a < 256; ++a) {
        for (int b = 1; b < 256; ++b)
            t.mul[a][b] = t.exp[t.log[a] + t.log[b]];
    }
    for (int c = 0; c < 256; ++c) {
        for (int i = 0; i < 16; ++i) {
            t.nibble[c][i] = t.mul[c][i];
            t.nibble[c][i + 16] = t.mul[c][i << 4];
        }
        // Bit j of row i: bit i of c * 2^j, the product's share from bit j of the input.
        uint64_t matrix = 0;
        for (int i = 0; i < 8; ++i) {
            uint64_t rowBits = 0;
            for (int j = 0; j < 8; ++j)
                rowBits |= uint64_t((t.mul[c][1 << j] >> i) & 1) << j;
            matrix |= rowBits << (8 * (7 - i));
        }
        t.affine[c] = matrix;
    }
    return t;
}

} // namespace

constexpr GaloisTables galTables = makeTables();

uint8_t galExp(uint8_t a, int n)
{
    if (n == 0)
        return 1;
    if (a == 0)
        return 0;
    return galTables.exp[(galTables.log[a] * n) % 255];
}

uint8_t galDivide(uint8_t a, uint8_t b)
{
    if (a == 0)
        return 0;
    if (b == 0)
        throw std::invalid_argument("Argument 'divisor' is 0");
    int logResult = galTables.log[a] - galTables.log[b];
    if (logResult < 0)
        logResult += 255;
    return galTables.exp[logResult];
}

void galMulSlice(uint8_t c, const uint8_t *in, uint8_t *out, size_t length)
{
    gfMulSlice(gfBestIsa(), c, in, out, length, false);
}

void galMulSliceXor(uint8_t c, const uint8_t *in, uint8_t *out, size_t length)
{
    gfMulSlice(gfBestIsa(), c, in, out, length, true);
}

} // namespace zorvi
