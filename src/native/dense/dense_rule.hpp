// A rule as the native engine's byte kernels apply it to a whole grid: the
// neighbours it reads and the tables that turn them into the next state,
// made once from the rule's own table.  Pure arithmetic, no GL.
//
// Rules that count the states of their neighbours look the next state up in
// one of two ways, whichever keeps the table small:
//   - key: each neighbour adds the weight (n + 1)^(s - 1) of its state s, so
//     that the sum is the counts c_1 .. c_{S-1} in base n + 1 (n neighbours),
//     and the next state is at next[s * keys + key];
//   - rank: the neighbours' states are sorted and the multiset they form is
//     ranked in the combinatorial number system, one term per sorted place,
//     and the next state is at next[s * multisets + rank].
// Rules of the 3 x 3 block look the centre's next life up by the nine cells'
// lives, with the Generations decay for more than two states.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tessomat::native {

// Cell i of the 3 x 3 block (rows from the upper one, each from the west) is
// bit 8 - i of a mask or of a block index.
inline constexpr uint32_t kMooreMask = 0x1efu;
inline constexpr uint32_t kVonNeumannMask = 0x0aau;
inline constexpr uint32_t kHexagonalMask = 0x1abu;  // without the upper-right and lower-left cells

// Most states a cell holds, as everywhere in the engine.
inline constexpr uint32_t kDenseMaxStates = 14;

struct DenseRule {
    bool block = false;         // a table of the 3 x 3 block, else of neighbour counts
    uint32_t mask = kMooreMask;  // the neighbours counted
    uint32_t states = 2;

    uint32_t neighbours() const;
    // Count vectors (c_1 .. c_{S-1}) of the neighbours: a table's columns.
    uint64_t vectors() const;
    // Entries of one table: 512 for a block, states x vectors() otherwise.
    uint64_t entries() const;
};

// The rule of `kind` ("block", "Moore", "vonNeumann" or "hexagonal") with
// `states` states; `problem` says why when there is none.
bool dense_rule_of(const std::string &kind, uint32_t states, DenseRule &rule,
                   std::string &problem);

// Empty when `table` (rule.entries() bytes) holds only what its rule allows,
// otherwise one line saying which entry does not.
std::string dense_table_problem(const DenseRule &rule, const uint8_t *table);

enum class LookUp { kKey, kRank, kBlock };

// Bytes after a next-state table, so that a kernel may read four bytes at
// any entry.
inline constexpr size_t kNextSlack = 4;

struct DenseProgram {
    DenseRule rule;
    LookUp look_up = LookUp::kKey;
    // (dx, dy) of the neighbours read, dy = -1 the row above.
    std::vector<std::pair<int, int>> offsets;
    std::array<uint16_t, 16> weights{};  // key: the weight of each state
    // rank: term[j * 16 + a] for the j-th smallest state a of the neighbours.
    std::array<uint32_t, 8 * 16> terms{};
    uint32_t columns = 0;  // keys, multisets or 512: the next-state table's row length
    std::vector<uint8_t> next;  // states x columns entries (block: 512), then kNextSlack
};

// Whether keys of `rule` fit in 16 bits and the key table in the cache.
bool uses_keys(const DenseRule &rule);

// The program of `rule` and its table (checked by dense_table_problem).
DenseProgram dense_program(const DenseRule &rule, const uint8_t *table);

// The comparators of a network that sorts `count` values ascending (Batcher's
// odd-even merge, with those that reach past `count` left out), made at
// compile time for the kernels.
struct SortingNetwork {
    uint32_t size = 0;
    struct Pair {
        uint8_t first, second;
    };
    Pair pairs[32]{};
};
constexpr SortingNetwork sorting_network(uint32_t count) {
    SortingNetwork network;
    for (uint32_t p = 1; p < count; p <<= 1)
        for (uint32_t k = p; k >= 1; k >>= 1)
            for (uint32_t j = k % p; j + k < count; j += 2 * k)
                for (uint32_t i = 0; i < k && i < count - j - k; ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p))
                        network.pairs[network.size++] = {static_cast<uint8_t>(i + j),
                                                         static_cast<uint8_t>(i + j + k)};
    return network;
}

}  // namespace tessomat::native
