/*
 * Chooses how a batch is held, bit-packed or a byte per cell, and plans its layout before creating
 * any tiles.
 */
#include "engine/neighbourhood_grids.hpp"

#include "engine/packed_block_tiles.hpp"

namespace tessomat {

std::unique_ptr<NeighbourhoodGrids> make_neighbourhood_grids(
    const SharedResources &shared, const NeighbourhoodRule &rule, uint32_t count,
    uint32_t width, uint32_t height, const uint8_t *tables, const uint8_t *cells,
    uint32_t largest_side) {
    if (runs_packed(rule)) {
        const NeighbourhoodLayout layout =
            PackedBlockTiles::plan(count, width, height, largest_side);
        // A plan that does not fit has across 0; returning here keeps the constructors'
        // precondition that the layout fits.
        if (layout.across == 0)
            return nullptr;
        return std::make_unique<PackedBlockTiles>(shared, layout, count, width, height, tables,
                                                  cells);
    }
    const NeighbourhoodLayout layout =
        plan_neighbourhood_tiles(rule, count, width, height, largest_side);
    // The byte-per-cell plan signals failure the same way, whether the tables or the grids are too
    // large.
    if (layout.across == 0)
        return nullptr;
    return std::make_unique<NeighbourhoodTiles>(shared, rule, layout, count, width, height,
                                                tables, cells);
}

}  // namespace tessomat
