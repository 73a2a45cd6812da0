// 256 bits of cells as four 64-bit words: one AVX2 register where the kernel
// is compiled for AVX2, two SSE2 registers in the baseline build.  Word w of
// a lane holds row w of four consecutive rows; bit b of a word is column b.
// Like bit_kernel.hpp, only for the sources compiled per instruction set,
// each defining TESSOMAT_KERNEL_NAMESPACE.
#pragma once

#include <cstdint>
#include <cstring>

namespace tessomat::native {
inline namespace TESSOMAT_KERNEL_NAMESPACE {

typedef uint64_t Lanes __attribute__((vector_size(32)));

inline Lanes load_lanes(const uint64_t *words) {
    Lanes lanes;
    std::memcpy(&lanes, words, sizeof lanes);
    return lanes;
}

inline void store_lanes(uint64_t *words, Lanes lanes) { std::memcpy(words, &lanes, sizeof lanes); }

inline Lanes splat(uint64_t word) { return Lanes{word, word, word, word}; }

inline bool any_bit(Lanes lanes) { return (lanes[0] | lanes[1] | lanes[2] | lanes[3]) != 0; }

}  // namespace TESSOMAT_KERNEL_NAMESPACE
}  // namespace tessomat::native
