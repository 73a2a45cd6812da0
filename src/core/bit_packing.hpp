// Two-state grids packed 32 cells to a 32-bit word, as the bit-packed step
// program reads them: cell x of row y is bit x % 32 of word y * words_per_row(width)
// + x / 32, and the bits after a row's last cell are zero.  Pure arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/automata.hpp"

namespace tessomat {

inline constexpr uint32_t kCellsPerWord = 32;

inline uint32_t words_per_row(uint32_t width) {
    return (width + kCellsPerWord - 1) / kCellsPerWord;
}

// One row of `width` cells holding 0 or 1 into the words_per_row(width) words
// at `words`, `stride` apart, which must be zero; and back.
template <typename Cell>
void pack_row(const Cell *cells, uint32_t width, uint32_t *words, size_t stride = 1) {
    for (uint32_t x = 0; x < width; ++x)
        words[x / kCellsPerWord * stride] |= (static_cast<uint32_t>(cells[x]) & 1u)
                                             << (x % kCellsPerWord);
}
template <typename Cell>
void unpack_row(const uint32_t *words, uint32_t width, Cell *cells, size_t stride = 1) {
    for (uint32_t x = 0; x < width; ++x)
        cells[x] = static_cast<Cell>((words[x / kCellsPerWord * stride] >> (x % kCellsPerWord)) &
                                     1u);
}

// Cells holding 0 or 1, `width` x `height`, row 0 first.
CellVector pack_cells(const uint32_t *cells, uint32_t width, uint32_t height);
CellVector unpack_cells(const uint32_t *words, uint32_t width, uint32_t height);

// Cells below 2^planes as `planes` such grids of words, interleaved: word
// planes * i + b holds bit b of the cells of word i of pack_cells.
CellVector pack_planes(const uint32_t *cells, uint32_t width, uint32_t height, uint32_t planes);
CellVector unpack_planes(const uint32_t *words, uint32_t width, uint32_t height,
                         uint32_t planes);

// Birth and survival masks of a two-state rule table: bit k of `birth` (of
// `survival`) says whether a dead (live) cell with k live neighbours is live
// in the next generation.
struct LifeMasks {
    uint32_t birth;
    uint32_t survival;
};
LifeMasks life_masks(const CellVector &rule);

}  // namespace tessomat
