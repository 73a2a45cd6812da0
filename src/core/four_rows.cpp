#include "core/four_rows.hpp"

namespace tessomat {

std::vector<uint8_t> pack_four_rows(const uint32_t *cells, uint32_t width, uint32_t height) {
    std::vector<uint8_t> texels(static_cast<size_t>(width) * texel_rows(height) * kRowsPerTexel,
                                0u);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            texels[(static_cast<size_t>(y / kRowsPerTexel) * width + x) * kRowsPerTexel +
                   y % kRowsPerTexel] =
                static_cast<uint8_t>(cells[static_cast<size_t>(y) * width + x]);
    return texels;
}

CellVector unpack_four_rows(const uint8_t *texels, uint32_t width, uint32_t height) {
    CellVector cells(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            cells[static_cast<size_t>(y) * width + x] =
                texels[(static_cast<size_t>(y / kRowsPerTexel) * width + x) * kRowsPerTexel +
                       y % kRowsPerTexel];
    return cells;
}

}  // namespace tessomat
