// Grids of live cells bit-packed 64 to a word, for rules whose next state
// depends only on which cells are live (state 1), with the Generations
// counter of the dying states as more bit planes: the kernels of
// native/kernels/bit_kernel.hpp applied to whole rows, four words at a time.
//
// A layer holds `height` rows of `row_words` words.  Cell x of a row is bit
// (x + 1) % 64 of word 4 + (x + 1) / 64, after four words of padding; bit 0
// of the first word is a ghost that holds cell width - 1, and bit width + 1
// one that holds cell 0, so that shifting a row by one bit brings in its
// neighbours on the torus.  Bits past that are left as they fall.
#pragma once

#include <cstddef>
#include <cstdint>

#include "native/kernels/bit_rule.hpp"

namespace tessomat::native {

// Words of a row's cells and ghosts, rounded up to whole lanes of four.
inline uint32_t packed_words(uint32_t width) { return (width + 2 + 255) / 256 * 4; }
// Words from one row to the next: the cells' words and four either side.
inline size_t packed_row_words(uint32_t width) { return packed_words(width) + 8; }

struct PackedJob {
    KernelRule rule;
    const uint64_t *from;  // the layers of the current generation, layer_words apart
    uint64_t *to;
    size_t layer_words;
    uint32_t width, height, y0, y1;  // rows y0 .. y1 - 1 of the next generation
    void *values;  // room for kMaxCircuitValues lanes of 32 bytes
};

void step_packed_baseline(const PackedJob &job);
void step_packed_avx2(const PackedJob &job);

}  // namespace tessomat::native
