// Grids held four rows to a texel, as the four-row step program reads them:
// cell (x, y) is channel y % 4 of texel (x, y / 4), four bytes per texel, and
// the channels after the grid's last row are zero.  Pure arithmetic.
#pragma once

#include <cstdint>
#include <vector>

#include "core/automata.hpp"

namespace tessomat {

inline constexpr uint32_t kRowsPerTexel = 4;

inline uint32_t texel_rows(uint32_t height) {
    return (height + kRowsPerTexel - 1) / kRowsPerTexel;
}

// `width` x `height` cells, row 0 first, to width x texel_rows(height) texels.
std::vector<uint8_t> pack_four_rows(const uint32_t *cells, uint32_t width, uint32_t height);
CellVector unpack_four_rows(const uint8_t *texels, uint32_t width, uint32_t height);

}  // namespace tessomat
