#include "core/bit_packing.hpp"

#include "ranking/neighbourhood.hpp"

namespace tessomat {

CellVector pack_cells(const uint32_t *cells, uint32_t width, uint32_t height) {
    const uint32_t row_words = words_per_row(width);
    CellVector words(static_cast<size_t>(row_words) * height, 0u);
    for (uint32_t y = 0; y < height; ++y)
        pack_row(cells + static_cast<size_t>(y) * width, width,
                 words.data() + static_cast<size_t>(y) * row_words);
    return words;
}

CellVector unpack_cells(const uint32_t *words, uint32_t width, uint32_t height) {
    const uint32_t row_words = words_per_row(width);
    CellVector cells(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        unpack_row(words + static_cast<size_t>(y) * row_words, width,
                   cells.data() + static_cast<size_t>(y) * width);
    return cells;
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
