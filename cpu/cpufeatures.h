#pragma once

// The instruction-set extensions the hot loops use. A vector feature counts
// only where the operating system also saves its registers.

namespace cpu {

enum class Feature {
    Ssse3,
    Avx2,
    Avx512, // the foundation and the byte and word instructions
    Avx512Vnni, // dot products of words summed into 32 bits
    Avx512Vbmi, // byte permutes across a whole register
    Gfni, // Galois-field byte instructions, at every vector width the processor has
    PrefetchWrite, // asking for a cache line in order to write it
};

// False on processors other than x86-64.
bool has(Feature feature);

} // namespace cpu
