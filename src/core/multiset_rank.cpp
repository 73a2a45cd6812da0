#include "core/multiset_rank.hpp"

#include "core/limits.hpp"
#include "ranking/neighbourhood.hpp"

namespace tessomat {

namespace {

// Calls visit(sorted, counts) for every multiset of eight of `states` states,
// sorted descending from position `at` on, below or equal to `most`.
template <typename Visit>
void each_multiset(uint32_t states, uint32_t at, uint32_t most, std::array<uint32_t, 8> &sorted,
                   NeighbourCounts &counts, Visit &&visit) {
    if (at == 8) {
        visit(sorted, counts);
        return;
    }
    for (uint32_t a = 0; a <= most && a < states; ++a) {
        sorted[at] = a;
        ++counts[a];
        each_multiset(states, at + 1, a, sorted, counts, visit);
        --counts[a];
    }
}

}  // namespace

std::array<uint32_t, 8 * kRankTermsPerPosition> multiset_rank_terms() {
    std::array<uint32_t, 8 * kRankTermsPerPosition> terms{};
    for (int32_t j = 0; j < 8; ++j)
        for (int32_t a = 0; a < static_cast<int32_t>(kMaxStates); ++a)
            terms[j * kRankTermsPerPosition + a] = static_cast<uint32_t>(binomial(a + 7 - j, 8 - j));
    return terms;
}

uint32_t multiset_rank(const std::array<uint32_t, 8> &sorted) {
    static const auto terms = multiset_rank_terms();
    uint32_t rank = 0;
    for (uint32_t j = 0; j < 8; ++j)
        rank += terms[j * kRankTermsPerPosition + sorted[j]];
    return rank;
}

CellVector index_of_multiset_rank(uint32_t states) {
    CellVector index(max_index(states), 0u);
    std::array<uint32_t, 8> sorted{};
    NeighbourCounts counts{};
    each_multiset(states, 0, states - 1, sorted, counts,
                  [&](const std::array<uint32_t, 8> &s, const NeighbourCounts &c) {
                      index[multiset_rank(s)] = get_index(c, states);
                  });
    return index;
}

CellVector rule_by_multiset_rank(const CellVector &rule, uint32_t states) {
    const CellVector index = index_of_multiset_rank(states);
    const size_t row = index.size();
    CellVector table(states * row, 0u);
    for (size_t s = 0; s < states; ++s)
        for (size_t rank = 0; rank < row; ++rank)
            table[s * row + rank] = rule[s * row + index[rank]];
    return table;
}

}  // namespace tessomat
