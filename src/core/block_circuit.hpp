// A two-state rule of the 3 x 3 block as a circuit of bitwise operations on
// the nine planes of a block's cells, so that a program applies it to 32
// cells at once instead of looking up each cell's entry of the 512-entry
// table.  The circuit is the reduced decision diagram of the table: each node
// tests one cell of the block and chooses between two nodes below it; equal
// sub-tables share one node, and a node whose two choices are equal is left
// out.  The order in which the cells are tested decides the diagram's size,
// so several orders are tried and the cheapest kept.  Pure arithmetic.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tessomat {

// Cell i of the block (0 to 8, rows from the upper one, each from the west)
// is bit 8 - i of the table's index.
inline constexpr uint32_t kBlockCells = 9;
inline constexpr uint32_t kBlockEntries = 512;

struct BlockCircuit {
    // Node ids 0 and 1 are the constants false and true; node n >= 2 is
    // nodes[n - 2], each after the nodes it chooses between.
    struct Node {
        uint32_t cell;  // the cell tested
        uint32_t low;   // the node when the cell is dead
        uint32_t high;  // the node when it is live
    };
    std::vector<Node> nodes;
    uint32_t root = 0;
    std::array<uint32_t, kBlockCells> order{};  // cells in the order tested
};

// Bitwise operations on 32-bit words a node costs: a full choice three
// (low ^ ((low ^ high) & cell)), fewer when a choice is a constant.
uint32_t node_cost(const BlockCircuit::Node &node);
uint32_t circuit_cost(const BlockCircuit &circuit);

// The circuit of `table` (512 entries of 0 or 1, by block index) with the
// cells tested in `order`.
BlockCircuit block_circuit(const uint8_t *table, const std::array<uint32_t, kBlockCells> &order);

// The cheapest circuit of `table` found among orders that follow the ring of
// the neighbours, with the centre first, last or in the middle, and among the
// orders that swapping two of their cells at a time improves.
BlockCircuit cheapest_block_circuit(const uint8_t *table);

}  // namespace tessomat
