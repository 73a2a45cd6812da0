// The body of step_packed_<instruction set>: included by one source per
// instruction set, each compiled with its own flags.  Nothing here calls the
// standard library.
#include "native/dense/packed_kernel.hpp"
#include "native/kernels/bit_kernel.hpp"
#include "native/kernels/lanes.hpp"

namespace tessomat::native {

namespace {

inline void set_bit(uint64_t *words, uint32_t bit, bool on) {
    const uint64_t mask = 1ULL << (bit % 64);
    words[bit / 64] = on ? words[bit / 64] | mask : words[bit / 64] & ~mask;
}

inline bool bit_of(const uint64_t *words, uint32_t bit) { return (words[bit / 64] >> (bit % 64)) & 1; }

}  // namespace

void TESSOMAT_STEP_PACKED(const PackedJob &job) {
    const KernelRule &rule = job.rule;
    const uint32_t bits = rule.dying_bits;
    const uint32_t words = packed_words(job.width);
    const size_t row_words = packed_row_words(job.width);
    Lanes *values = static_cast<Lanes *>(job.values);
    for (uint32_t y = job.y0; y < job.y1; ++y) {
        const uint64_t *rows[3];
        for (uint32_t dy = 0; dy < 3; ++dy)
            rows[dy] = job.from + ((y + job.height - 1 + dy) % job.height) * row_words + 4;
        const size_t here = y * row_words + 4;
        for (uint32_t i = 0; i < words; i += 4) {
            Block<Lanes> block;
            for (uint32_t dy = 0; dy < 3; ++dy) {
                const Lanes middle = load_lanes(rows[dy] + i);
                const Lanes west = load_lanes(rows[dy] + i - 1);
                const Lanes east = load_lanes(rows[dy] + i + 1);
                block.planes[3 * dy] = (middle << 1) | (west >> 63);
                block.planes[3 * dy + 1] = middle;
                block.planes[3 * dy + 2] = (middle >> 1) | (east << 63);
            }
            Lanes live = live_next(block, rule, values);
            if (bits != 0) {
                Lanes dying[4];
                Lanes any = splat(0);
                for (uint32_t j = 0; j < bits; ++j) {
                    dying[j] = load_lanes(job.from + (j + 1) * job.layer_words + here + i);
                    any |= dying[j];
                }
                dying_next(dying, bits, rule.states, block.planes[4], live);
                live &= ~any;
                for (uint32_t j = 0; j < bits; ++j)
                    store_lanes(job.to + (j + 1) * job.layer_words + here + i, dying[j]);
            }
            store_lanes(job.to + here + i, live);
        }
        for (uint32_t layer = 0; layer <= bits; ++layer) {
            uint64_t *row = job.to + layer * job.layer_words + here;
            set_bit(row, 0, bit_of(row, job.width));
            set_bit(row, job.width + 1, bit_of(row, 1));
        }
    }
}

}  // namespace tessomat::native
