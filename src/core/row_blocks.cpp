/*
 * Converts whole grids between one value per cell and the texel bytes of the row-block layout.
 * Packing places cells one by one with set_row, and unpacking walks the texel rows with
 * unpack_texel_row, so a round trip needs the same RowBlocks and the same size both ways.
 */
#include "core/row_blocks.hpp"

namespace tessomat {

namespace {

// Index of the first channel byte of the texel holding cell (x, y). With 8 rows per texel and
// width 10, cell (3, 9) is in texel row 1: (1 * 10 + 3) * 4 = 52.
size_t texel_at(const RowBlocks &blocks, uint32_t x, uint32_t y, uint32_t width) {
    return (static_cast<size_t>(y / blocks.rows_per_texel()) * width + x) * kChannelsPerTexel;
}

}  // namespace

std::vector<uint8_t> pack_row_blocks(const RowBlocks &blocks, const uint32_t *cells,
                                     uint32_t width, uint32_t height) {
    // Zeros are required here, because set_row only ORs bits in.
    std::vector<uint8_t> texels(
        static_cast<size_t>(width) * blocks.texel_rows(height) * kChannelsPerTexel, 0u);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            blocks.set_row(&texels[texel_at(blocks, x, y, width)], y % blocks.rows_per_texel(),
                           cells[static_cast<size_t>(y) * width + x]);
    return texels;
}

CellVector unpack_row_blocks(const RowBlocks &blocks, const uint8_t *texels, uint32_t width,
                             uint32_t height) {
    CellVector cells(static_cast<size_t>(width) * height);
    for (uint32_t j = 0; j < blocks.texel_rows(height); ++j)
        unpack_texel_row(blocks, texels + static_cast<size_t>(j) * width * kChannelsPerTexel,
                         width, j, height, cells.data());
    return cells;
}

}  // namespace tessomat
