/*
 * Turns a rule table into lists of count vectors, one list for each pair of current state and
 * next-state bit. sliced_count_vectors fixes the numbering of the vectors, and sliced_rule looks
 * each one up in the table for every state and files its number under the bits that are set.
 */
#include "core/sliced_rule.hpp"

#include "ranking/neighbourhood.hpp"

namespace tessomat {

std::vector<CountVector> sliced_count_vectors(uint32_t states) {
    std::vector<CountVector> vectors;
    CountVector counts{};
    // States must not exceed kSlicedMaxStates, or the positions would run past the CountVector.
    const uint32_t positions = states - 1;
    // Odometer over the positions, last one fastest, skipping sums above 8.
    while (true) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < positions; ++i)
            sum += counts[i];
        if (sum <= 8)
            vectors.push_back(counts);
        uint32_t i = positions;
        // Positions at 8 wrap to zero and carry leftwards: for three states (0, 8) is followed by
        // (1, 0).
        while (i > 0 && counts[i - 1] == 8)
            counts[--i] = 0;
        // The carry left the first position, so every combination has been visited.
        if (i == 0)
            return vectors;
        ++counts[i - 1];
    }
}

SlicedRule sliced_rule(const CellVector &rule, uint32_t states) {
    const std::vector<CountVector> vectors = sliced_count_vectors(states);
    const uint32_t row_length = max_index(states);
    SlicedRule sliced{states, std::vector<std::vector<uint32_t>>(states * kSlicedPlanes)};
    for (uint32_t v = 0; v < vectors.size(); ++v) {
        NeighbourCounts counts{};
        int32_t sum = 0;
        for (uint32_t t = 1; t < states; ++t) {
            counts[t] = static_cast<int32_t>(vectors[v][t - 1]);
            sum += counts[t];
        }
        // State 0 takes the rest of the eight neighbours, which cannot go negative because the
        // vectors sum to at most 8.
        counts[0] = 8 - sum;
        const uint32_t index = get_index(counts, states);
        // A next state of 3 puts v into the lists of bits 0 and 1 but not bit 2. Since v rises,
        // each list is in ascending order.
        for (uint32_t s = 0; s < states; ++s)
            for (uint32_t b = 0; b < kSlicedPlanes; ++b)
                if ((rule[s * row_length + index] >> b) & 1u)
                    sliced.ones[s * kSlicedPlanes + b].push_back(v);
    }
    return sliced;
}

}  // namespace tessomat
