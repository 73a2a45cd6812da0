/*
 * Turns a 512-entry block table into a BitRule by testing whether the next value depends only on
 * the centre and the number of live neighbours. If so, the rule is kept as birth and survival
 * masks, otherwise as a circuit.
 */
#include "native/kernels/bit_rule.hpp"

#include <stdexcept>
#include <string>

namespace tessomat::native {

namespace {

// The neighbours' bits of a block index: all but the centre (bit 4).
constexpr uint32_t kNeighbours = 0x1ef;

int live_neighbours(uint32_t index) { return __builtin_popcount(index & kNeighbours); }

}  // namespace

BitRule bit_rule(const uint8_t *table, uint32_t states) {
    if (states < 2 || states > 14)
        throw std::invalid_argument("a rule of live cells has 2 to 14 states, not " +
                                    std::to_string(states));
    if (table[0] != 0)
        throw std::invalid_argument("the rule turns an empty block's centre on");
    BitRule rule;
    // With 4 states top runs 2, 1, 0 and gives two counter bits; with 2 states there are none.
    rule.states = states;
    // Dying states 2 .. states-1 count 1 .. states-2.
    for (uint32_t top = states - 2; top != 0; top >>= 1)
        ++rule.dying_bits;
    int by_count[2][9];
    for (auto &row : by_count)
        for (int &entry : row)
            entry = -1;
    bool counts = true;
    for (uint32_t index = 0; index < kBlockEntries && counts; ++index) {
        int &entry = by_count[(index >> 4) & 1][live_neighbours(index)];
        const int value = table[index] != 0;
        // Indices 1 and 2 both have a dead centre and one neighbour, so they share by_count[0][1];
        // if their values differ, the loop ends and the circuit is built.
        counts = entry < 0 || entry == value;
        entry = value;
    }
    if (counts) {
        rule.counts = true;
        for (int k = 0; k <= 8; ++k) {
            rule.birth |= static_cast<uint32_t>(by_count[0][k] == 1) << k;
            rule.survival |= static_cast<uint32_t>(by_count[1][k] == 1) << k;
        }
    } else {
        rule.circuit = cheapest_block_circuit(table);
    }
    return rule;
}

}  // namespace tessomat::native
