#include "core/next_table.hpp"

#include "ranking/neighbourhood.hpp"

namespace tessomat {

CellVector next_state_table(const CellVector &rule, uint32_t states) {
    const uint32_t key_bits = 4 * (states - 1);
    const uint32_t keys = 1u << key_bits;
    const uint32_t row_length = max_index(states);
    CellVector table(static_cast<size_t>(states) * keys, 0u);
    for (uint32_t key = 0; key < keys; ++key) {
        NeighbourCounts counts{};
        int sum = 0;
        for (uint32_t t = 1; t < states; ++t) {
            counts[t] = static_cast<int32_t>((key >> (4 * (t - 1))) & 15u);
            sum += counts[t];
        }
        if (sum > 8)
            continue;  // not a neighbourhood of eight cells
        counts[0] = 8 - sum;
        const uint32_t index = get_index(counts, states);
        for (uint32_t s = 0; s < states; ++s)
            table[static_cast<size_t>(s) * keys + key] = rule[s * row_length + index];
    }
    return table;
}

}  // namespace tessomat
