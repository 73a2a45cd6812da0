// The body of step_tiles_<instruction set>: included by one source per
// instruction set, each compiled with its own flags.
#include "native/kernels/bit_kernel.hpp"
#include "native/kernels/lanes.hpp"
#include "native/soups/tile_kernel.hpp"

namespace tessomat::native {

void TESSOMAT_STEP_TILES(const TileJob &job) {
    const KernelRule &rule = job.rule;
    const uint32_t bits = rule.dying_bits;
    Lanes values[kMaxCircuitValues];
    const size_t rows = job.rows;
    for (size_t n = 0; n < job.count; ++n) {
        const uint32_t tile = job.tiles[n];
        const size_t column = (tile % job.across + 1) * rows;
        const size_t top = (tile / job.across) * 16 + 1;
        Lanes differ = splat(0), west = splat(0), east = splat(0);
        uint64_t first = 0, last = 0;  // the differences of the tile's first and last rows
        for (size_t r = top; r < top + 16; r += 4) {
            Lanes here_differ = splat(0);
            Block<Lanes> block;
            for (size_t dy = 0; dy < 3; ++dy) {
                const size_t at = column + r - 1 + dy;
                const Lanes middle = load_lanes(job.from + at);
                const Lanes west = load_lanes(job.from + at - rows);
                const Lanes east = load_lanes(job.from + at + rows);
                block.planes[3 * dy] = (middle << 1) | (west >> 63);
                block.planes[3 * dy + 1] = middle;
                block.planes[3 * dy + 2] = (middle >> 1) | (east << 63);
            }
            Lanes live = live_next(block, rule, values);
            const size_t here = column + r;
            if (bits != 0) {
                Lanes dying[4];
                Lanes any = splat(0);
                for (uint32_t j = 0; j < bits; ++j) {
                    dying[j] = load_lanes(job.from + (j + 1) * job.layer_words + here);
                    any |= dying[j];
                }
                dying_next(dying, bits, rule.states, block.planes[4], live);
                live &= ~any;
                for (uint32_t j = 0; j < bits; ++j) {
                    uint64_t *to = job.to + (j + 1) * job.layer_words + here;
                    here_differ |= load_lanes(to) ^ dying[j];
                    store_lanes(to, dying[j]);
                }
            }
            here_differ |= load_lanes(job.to + here) ^ live;
            store_lanes(job.to + here, live);
            differ |= here_differ;
            west |= here_differ & splat(1);
            east |= here_differ >> 63;
            if (r == top)
                first = here_differ[0];
            if (r + 4 == top + 16)
                last = here_differ[3];
        }
        uint16_t change = any_bit(differ) ? kChangedSelf : 0;
        change |= first ? kChangedNorth : 0;
        change |= last ? kChangedSouth : 0;
        change |= any_bit(west) ? kChangedWest : 0;
        change |= any_bit(east) ? kChangedEast : 0;
        change |= (first & 1) ? kChangedNorthWest : 0;
        change |= (first >> 63) ? kChangedNorthEast : 0;
        change |= (last & 1) ? kChangedSouthWest : 0;
        change |= (last >> 63) ? kChangedSouthEast : 0;
        job.changed[n] = change;
    }
}

}  // namespace tessomat::native
