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
        Lanes differ = splat(0);
        for (size_t r = top; r < top + 16; r += 4) {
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
                    differ |= load_lanes(to) ^ dying[j];
                    store_lanes(to, dying[j]);
                }
            }
            differ |= load_lanes(job.to + here) ^ live;
            store_lanes(job.to + here, live);
        }
        job.changed[n] = any_bit(differ);
    }
}

}  // namespace tessomat::native
