#include "core/bit_packing.hpp"

#include "ranking/neighbourhood.hpp"

namespace tessomat {

CellVector pack_planes(const uint32_t *cells, uint32_t width, uint32_t height, uint32_t planes) {
    const uint32_t row_words = words_per_row(width);
    CellVector words(static_cast<size_t>(row_words) * height * planes, 0u);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t *row = cells + static_cast<size_t>(y) * width;
        uint32_t *out = words.data() + static_cast<size_t>(y) * row_words * planes;
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t p = 0; p < planes; ++p)
                out[x / kCellsPerWord * planes + p] |= ((row[x] >> p) & 1u) << (x % kCellsPerWord);
    }
    return words;
}

CellVector unpack_planes(const uint32_t *words, uint32_t width, uint32_t height,
                         uint32_t planes) {
    const uint32_t row_words = words_per_row(width);
    CellVector cells(static_cast<size_t>(width) * height, 0u);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t *in = words + static_cast<size_t>(y) * row_words * planes;
        uint32_t *row = cells.data() + static_cast<size_t>(y) * width;
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t p = 0; p < planes; ++p)
                row[x] |= ((in[x / kCellsPerWord * planes + p] >> (x % kCellsPerWord)) & 1u) << p;
    }
    return cells;
}

CellVector pack_cells(const uint32_t *cells, uint32_t width, uint32_t height) {
    return pack_planes(cells, width, height, 1);
}

CellVector unpack_cells(const uint32_t *words, uint32_t width, uint32_t height) {
    return unpack_planes(words, width, height, 1);
}

LifeMasks life_masks(const CellVector &rule) {
    const uint32_t row_length = max_index(2);
    LifeMasks masks{0, 0};
    for (int32_t live = 0; live <= 8; ++live) {
        NeighbourCounts counts{};
        counts[0] = 8 - live;
        counts[1] = live;
        const uint32_t index = get_index(counts, 2);
        masks.birth |= (rule[index] & 1u) << live;
        masks.survival |= (rule[row_length + index] & 1u) << live;
    }
    return masks;
}

}  // namespace tessomat
