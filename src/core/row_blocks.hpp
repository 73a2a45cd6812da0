// Grids held several rows to a texel, as the row-block step program reads
// them.  A texel has four 8-bit channels, each holding `rows_per_channel`
// cells of one column: with one, cell (x, y) is channel y % 4 of texel
// (x, y / 4); with two, channel k of texel (x, j) holds row 8j + 2k in its low
// four bits and row 8j + 2k + 1 in its high four bits (a state is below 16).
// Rows after the grid's last row start at zero, and no cell reads them as its
// neighbours.  Pure arithmetic.
#pragma once

#include <cstdint>
#include <vector>

#include "core/automata.hpp"
#include "core/limits.hpp"

namespace tessomat {

inline constexpr uint32_t kChannelsPerTexel = 4;
static_assert(kMaxStates <= 16, "two cells to an 8-bit channel need states below 16");

// Most states held two cells to a channel.  Above it the program that
// computes eight cells per fragment is so long that four run faster.
inline constexpr uint32_t kMostStatesOfTwoRowsPerChannel = 8;

struct RowBlocks {
    uint32_t rows_per_channel;  // 1 or 2

    uint32_t rows_per_texel() const { return kChannelsPerTexel * rows_per_channel; }
    uint32_t bits_per_cell() const { return 8 / rows_per_channel; }
    // Texel rows of a grid `height` cells high.
    uint32_t texel_rows(uint32_t height) const {
        return (height + rows_per_texel() - 1) / rows_per_texel();
    }
    // Cells in the last texel row of a grid `height` cells high.
    uint32_t last_rows(uint32_t height) const {
        return height - (texel_rows(height) - 1) * rows_per_texel();
    }
    // Sets row `r` (0 to rows_per_texel() - 1) of the texel whose channels
    // start at `texel`, which must still be zero there, to `state`.
    void set_row(uint8_t *texel, uint32_t r, uint32_t state) const {
        texel[r / rows_per_channel] |=
            static_cast<uint8_t>(state << (bits_per_cell() * (r % rows_per_channel)));
    }
};

// The layout of a grid of `states` states.
inline RowBlocks row_blocks_for(uint32_t states) {
    return RowBlocks{states <= kMostStatesOfTwoRowsPerChannel ? 2u : 1u};
}

// The cells of texel row `j` of a grid `height` cells high, from the `width`
// texels at `texels`, into `cells`, which holds the grid's rows one after the
// other, `width` cells each, row 0 first.
template <typename Cell>
void unpack_texel_row(const RowBlocks &blocks, const uint8_t *texels, uint32_t width,
                      uint32_t j, uint32_t height, Cell *cells) {
    const uint32_t per_texel = blocks.rows_per_texel();
    const uint32_t bits = blocks.bits_per_cell();
    const uint32_t mask = (1u << bits) - 1;
    for (uint32_t r = 0; r < per_texel && j * per_texel + r < height; ++r) {
        const uint8_t *channel = texels + r / blocks.rows_per_channel;
        const uint32_t shift = bits * (r % blocks.rows_per_channel);
        Cell *row = cells + static_cast<size_t>(j * per_texel + r) * width;
        for (uint32_t x = 0; x < width; ++x)
            row[x] = static_cast<Cell>((channel[x * kChannelsPerTexel] >> shift) & mask);
    }
}

// `width` x `height` cells, row 0 first, to width x blocks.texel_rows(height)
// texels of kChannelsPerTexel bytes each, and back.
std::vector<uint8_t> pack_row_blocks(const RowBlocks &blocks, const uint32_t *cells,
                                     uint32_t width, uint32_t height);
CellVector unpack_row_blocks(const RowBlocks &blocks, const uint8_t *texels, uint32_t width,
                             uint32_t height);

}  // namespace tessomat
