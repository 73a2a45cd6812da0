// The program that computes a batch of rules of the 3 x 3 block or of the von
// Neumann and hexagonal neighbourhoods: two-state rules of the block
// bit-packed (engine/packed_block_tiles.hpp), every other one a byte per
// cell (engine/neighbourhood_tiles.hpp).
#pragma once

#include <cstdint>
#include <memory>

#include "engine/neighbourhood_tiles.hpp"
#include "engine/shared.hpp"

namespace tessomat {

// Whether `rule` runs bit-packed, 32 cells to a word.
// Bounded grids run a byte per cell, whose program folds the neighbours
// across the edges.
inline bool runs_packed(const NeighbourhoodRule &rule) {
    return rule.block && rule.states == 2 && rule.topology.plain_torus();
}

// `count` grids of width x height cells with their tables (as
// NeighbourhoodTiles takes them) on the current context, or nullptr when
// they do not fit in textures of at most `largest_side` a side.
std::unique_ptr<NeighbourhoodGrids> make_neighbourhood_grids(
    const SharedResources &shared, const NeighbourhoodRule &rule, uint32_t count,
    uint32_t width, uint32_t height, const uint8_t *tables, const uint8_t *cells,
    uint32_t largest_side);

}  // namespace tessomat
