#include "core/next_table.hpp"

#include "ranking/neighbourhood.hpp"

namespace tessomat {

uint32_t next_table_keys(uint32_t states) {
    uint32_t keys = 1;
    for (uint32_t t = 1; t < states; ++t)
        keys *= kKeyBase;
    return keys;
}

CellVector next_state_table(const CellVector &rule, uint32_t states) {
    const uint32_t keys = next_table_keys(states);
    const uint32_t row_length = max_index(states);
    CellVector table(static_cast<size_t>(states) * keys, 0u);
    for (uint32_t key = 0; key < keys; ++key) {
        NeighbourCounts counts{};
        int sum = 0;
        for (uint32_t t = 1, rest = key; t < states; ++t, rest /= kKeyBase) {
            counts[t] = static_cast<int32_t>(rest % kKeyBase);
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
