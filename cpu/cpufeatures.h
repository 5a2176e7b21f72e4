#pragma once

// The instruction-set extensions the hot loops have vector forms for. A
// feature counts only where the operating system also saves its registers.

namespace cpu {

enum class Feature {
    Ssse3,
    Avx2,
    Avx512, // the foundation and the byte and word instructions
    Gfni, // Galois-field byte instructions, at every vector width the processor has
};

// False on processors other than x86-64.
bool has(Feature feature);

} // namespace cpu
