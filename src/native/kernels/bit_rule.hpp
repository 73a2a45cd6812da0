// A rule of live and dead cells (and, for Generations rules, of dying ones)
// in the form the bit-sliced kernels apply it: whether the centre of a 3 x 3
// block of live cells is live next, either from birth and survival counts
// (full adders over the eight neighbours) or from the block's circuit
// (isotropic non-totalistic and MAP rules, and counts over other
// neighbourhoods).  With more than 2 states, a live cell that does not stay
// live starts dying: states 2, 3, ... then 0; dying cells are not live
// neighbours and nothing is born on them.  Pure arithmetic.
#pragma once

#include <cstdint>
#include <vector>

#include "core/block_circuit.hpp"

namespace tessomat::native {

struct BitRule {
    uint32_t states = 2;
    bool counts = false;      // birth and survival by the number of live neighbours
    uint32_t birth = 0;       // bit k: a dead cell with k live neighbours is born
    uint32_t survival = 0;    // bit k: a live cell with k live neighbours stays live
    BlockCircuit circuit;     // otherwise: the block's circuit
    uint32_t dying_bits = 0;  // bit planes of the dying states' counter

    // Bit planes a cell takes: the live plane and the dying counter's.
    uint32_t layers() const { return 1 + dying_bits; }
};

// What the kernels read of a BitRule: plain values and pointers, so that the
// sources compiled per instruction set use nothing of the standard library
// (whose inline functions the linker would keep in one build only).
struct KernelRule {
    uint32_t states;
    uint32_t dying_bits;
    bool counts;
    uint32_t birth, survival;
    const BlockCircuit::Node *nodes;
    uint32_t node_count, root;
};

inline KernelRule kernel_rule(const BitRule &rule) {
    return {rule.states, rule.dying_bits, rule.counts, rule.birth, rule.survival,
            rule.circuit.nodes.data(), static_cast<uint32_t>(rule.circuit.nodes.size()),
            rule.circuit.root};
}

// Values a circuit's evaluation needs room for at most: the 512 entries'
// decision diagram has fewer nodes than this.
inline constexpr uint32_t kMaxCircuitValues = 1024;

// The rule of `table` (512 entries of 0 or 1 by block index, the index's bit
// 8 - i being cell i of the block, rows from the upper one) with `states`
// states (2 to 14).  Tables that depend only on the centre and the number of
// live neighbours take the adders.  Throws std::invalid_argument for a
// table that turns an empty block's centre on, or bad states.
BitRule bit_rule(const uint8_t *table, uint32_t states);

// The state of a cell from its bits in each layer (live, then the counter).
inline uint8_t cell_state(bool live, uint32_t dying) {
    return live ? 1 : dying == 0 ? 0 : static_cast<uint8_t>(dying + 1);
}

}  // namespace tessomat::native
