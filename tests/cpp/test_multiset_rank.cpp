// The multiset rank the row-block programs use for many states, and the rule
// table reordered by it.  Prints every failed check and exits non-zero when
// there was one.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "check.hpp"
#include "core/multiset_rank.hpp"
#include "ranking/neighbourhood.hpp"

namespace {

using test::check;

// Every rank from 0 to max_index - 1 stands for exactly one multiset.
void test_ranks_are_a_permutation() {
    for (uint32_t states = 2; states <= 14; ++states) {
        const tessomat::CellVector index = tessomat::index_of_multiset_rank(states);
        std::vector<uint32_t> sorted(index.begin(), index.end());
        std::sort(sorted.begin(), sorted.end());
        bool dense = sorted.size() == tessomat::max_index(states);
        for (size_t i = 0; dense && i < sorted.size(); ++i)
            dense = sorted[i] == i;
        check(dense, "index_of_multiset_rank(" + std::to_string(states) +
                         ") is a permutation of the neighbourhood indices");
    }
}

void test_extremes() {
    check(tessomat::multiset_rank({0, 0, 0, 0, 0, 0, 0, 0}) == 0, "eight zeros rank 0");
    for (uint32_t states = 2; states <= 14; ++states) {
        std::array<uint32_t, 8> top{};
        top.fill(states - 1);
        check(tessomat::multiset_rank(top) == tessomat::max_index(states) - 1,
              "eight of the top state rank last for " + std::to_string(states) + " states");
    }
    // One neighbour in state 1, the others 0: rank 1 (the term of a_1 = 1).
    check(tessomat::multiset_rank({1, 0, 0, 0, 0, 0, 0, 0}) == 1, "one neighbour in state 1");
}

// The reordered table holds, at (state, rank), the rule's entry for the
// neighbourhood of that rank: checked through the counts of a few multisets.
void test_reordered_rule() {
    const uint32_t states = 6;
    const uint32_t row = tessomat::max_index(states);
    tessomat::CellVector rule(states * row);
    for (size_t e = 0; e < rule.size(); ++e)
        rule[e] = static_cast<uint32_t>(e * 7919 % states);
    const tessomat::CellVector table = tessomat::rule_by_multiset_rank(rule, states);
    const std::array<std::array<uint32_t, 8>, 3> multisets = {
        {{5, 5, 3, 3, 2, 1, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}, {5, 4, 3, 2, 1, 0, 0, 0}}};
    for (const auto &m : multisets) {
        tessomat::NeighbourCounts counts{};
        for (uint32_t s : m)
            ++counts[s];
        const uint32_t index = tessomat::get_index(counts, states);
        const uint32_t rank = tessomat::multiset_rank(m);
        for (uint32_t s = 0; s < states; ++s)
            check(table[s * row + rank] == rule[s * row + index],
                  "reordered entry of state " + std::to_string(s) + ", rank " +
                      std::to_string(rank));
    }
}

}  // namespace

int main() {
    test_ranks_are_a_permutation();
    test_extremes();
    test_reordered_rule();
    return test::summary();
}
