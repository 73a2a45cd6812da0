#include "native/dense/packed_grids.hpp"

#include <algorithm>
#include <cstring>

#include "native/isa.hpp"
#include "native/soups/tile_kernel.hpp"
#include "native/soups/tile_plane.hpp"

namespace tessomat::native {

namespace {

// Tori held as the soups' tile planes hold their cells (tile_plane.hpp):
// word columns of 64 cells, each column's rows one after the other, a word
// column on either side and a row above and below.  Those hold the torus's
// far side, set again after every generation (finish), so that the soups'
// tile kernel steps a torus as it steps a plane: bit 63 of the west column
// holds cell width - 1 of the row, the bit after the last cell holds cell 0,
// and the rows above and below hold the last row and the first.
class PackedGrids : public GridStore {
public:
    PackedGrids(std::vector<BitRule> rules, uint32_t width, uint32_t height, uint32_t threads)
        : rules_(std::move(rules)), width_(width), height_(height),
          columns_((width + 63) / 64), tile_rows_((height + kTileRows - 1) / kTileRows),
          rows_(tile_rows_ * kTileRows + 2), layer_words_(size_t{columns_ + 2} * rows_),
          step_(chosen_isa() == Isa::avx2 ? step_tiles_avx2 : step_tiles_baseline),
          changed_(threads, std::vector<uint16_t>(size_t{columns_} * tile_rows_)) {
        layers_ = rules_.front().layers();
        kernel_rules_.reserve(rules_.size());
        for (const BitRule &rule : rules_)
            kernel_rules_.push_back(kernel_rule(rule));
        tiles_.resize(size_t{columns_} * tile_rows_);
        for (uint32_t t = 0; t < tiles_.size(); ++t)
            tiles_[t] = t;
        buffers_.assign(2 * rules_.size() * grid_words(), 0);
    }

    uint32_t row_unit() const override { return kTileRows; }
    // A generation of 2^25 cells takes a few milliseconds.
    uint64_t shared_from() const override { return uint64_t{1} << 25; }

    void step_rows(uint32_t grid, uint32_t parity, uint32_t y0, uint32_t y1,
                   uint32_t thread) override {
        const uint32_t first = y0 / kTileRows, last = (y1 + kTileRows - 1) / kTileRows;
        TileJob job{kernel_rules_[grid],
                    rows_,
                    layer_words_,
                    buffer(grid, parity),
                    buffer(grid, parity ^ 1u),
                    tiles_.data() + size_t{first} * columns_,
                    size_t{last - first} * columns_,
                    columns_,
                    changed_[thread].data()};
        step_(job);
    }

    void finish(uint32_t grid, uint32_t parity) override {
        for (uint32_t layer = 0; layer < layers_; ++layer) {
            uint64_t *words = buffer(grid, parity) + layer * layer_words_;
            uint64_t *west = words, *first = words + rows_;
            uint64_t *last = words + size_t{1 + (width_ - 1) / 64} * rows_;
            uint64_t *after = words + size_t{1 + width_ / 64} * rows_;
            const uint32_t last_bit = (width_ - 1) % 64, after_bit = width_ % 64;
            for (uint32_t r = 1; r <= height_; ++r) {
                west[r] = ((last[r] >> last_bit) & 1) << 63;
                after[r] = (after[r] & ~(1ULL << after_bit)) | ((first[r] & 1) << after_bit);
            }
            for (uint32_t c = 0; c < columns_ + 2; ++c) {
                uint64_t *column = words + size_t{c} * rows_;
                column[0] = column[height_];
                column[height_ + 1] = column[1];
            }
        }
    }

    void read(uint32_t grid, uint32_t parity, uint8_t *cells) const override {
        const uint64_t *from = const_cast<PackedGrids *>(this)->buffer(grid, parity);
        for (uint32_t y = 0; y < height_; ++y) {
            uint8_t *row = cells + size_t{y} * width_;
            for (uint32_t c = 0; c < columns_; ++c) {
                const size_t at = size_t{1 + c} * rows_ + 1 + y;
                const uint32_t end = std::min(64u, width_ - 64 * c);
                const uint64_t live = from[at];
                uint64_t dying[4] = {};
                for (uint32_t j = 1; j < layers_; ++j)
                    dying[j - 1] = from[j * layer_words_ + at];
                for (uint32_t b = 0; b < end; ++b) {
                    uint32_t count = 0;
                    for (uint32_t j = 1; j < layers_; ++j)
                        count |= static_cast<uint32_t>((dying[j - 1] >> b) & 1) << (j - 1);
                    row[64 * c + b] = cell_state((live >> b) & 1, count);
                }
            }
        }
    }

    void write(uint32_t grid, uint32_t parity, const uint8_t *cells) override {
        uint64_t *to = buffer(grid, parity);
        std::memset(to, 0, grid_words() * sizeof(uint64_t));
        for (uint32_t y = 0; y < height_; ++y) {
            const uint8_t *row = cells + size_t{y} * width_;
            for (uint32_t c = 0; c < columns_; ++c) {
                const uint32_t end = std::min(64u, width_ - 64 * c);
                // Layer 0 holds the live cells, layer j > 0 bit j - 1 of a
                // dying cell's count.
                uint64_t words[5] = {};
                for (uint32_t b = 0; b < end; ++b) {
                    const uint32_t state = row[64 * c + b];
                    words[0] |= uint64_t{state == 1} << b;
                    const uint32_t count = state >= 2 ? state - 1 : 0;
                    for (uint32_t j = 1; j < layers_; ++j)
                        words[j] |= uint64_t{(count >> (j - 1)) & 1} << b;
                }
                const size_t at = size_t{1 + c} * rows_ + 1 + y;
                for (uint32_t j = 0; j < layers_; ++j)
                    to[j * layer_words_ + at] = words[j];
            }
        }
        finish(grid, parity);
    }

    std::string kernel() const override {
        return std::string("packed/") + isa_name(chosen_isa());
    }

private:
    size_t grid_words() const { return layer_words_ * layers_; }
    uint64_t *buffer(uint32_t grid, uint32_t parity) {
        return buffers_.data() + (size_t{2} * grid + parity) * grid_words();
    }

    std::vector<BitRule> rules_;
    std::vector<KernelRule> kernel_rules_;  // point into rules_
    uint32_t width_, height_, columns_, tile_rows_, rows_, layers_ = 1;
    size_t layer_words_;
    void (*step_)(const TileJob &);
    std::vector<uint32_t> tiles_;  // every tile, row of tiles by row of tiles
    std::vector<uint64_t> buffers_;
    std::vector<std::vector<uint16_t>> changed_;  // the kernel's record, unread; one per thread
};

// bit_rule of a table that may turn an empty block's centre on: on a torus
// the kernels apply such a rule as any other (on the plane of the soups they
// could not), so it is made of the same table with that entry off, and the
// entry put back into the masks or the circuit.
BitRule torus_bit_rule(uint8_t *table, uint32_t states) {
    if (table[0] == 0)
        return bit_rule(table, states);
    table[0] = 0;
    BitRule bits = bit_rule(table, states);
    table[0] = 1;
    if (bits.counts)
        bits.birth |= 1u;
    else
        bits.circuit = cheapest_block_circuit(table);
    return bits;
}

}  // namespace

bool packed_rule(const DenseRule &rule, const uint8_t *table, BitRule &bits) {
    if (rule.block) {
        uint8_t copy[512];
        std::memcpy(copy, table, sizeof copy);
        bits = torus_bit_rule(copy, rule.states);
        return true;
    }
    if (rule.states < 2)
        return false;
    // The count table's columns by count vector; only c_1 may matter.
    const uint32_t n = rule.neighbours();
    const uint64_t vectors = rule.vectors();
    int8_t born[9], stays[9];
    for (uint32_t c = 0; c <= n; ++c)
        born[c] = stays[c] = -1;
    const uint8_t dies = rule.states > 2 ? 2 : 0;
    // Columns in lexicographic order: c_1 counts up across blocks of columns
    // whose sizes are the vectors of the other states over what is left.
    uint64_t column = 0;
    for (uint32_t c1 = 0; c1 <= n; ++c1) {
        // Vectors of states - 2 counts summing to at most n - c1.
        uint64_t block = 1;
        const uint64_t top = n - c1 + rule.states - 2, k = rule.states - 2;
        for (uint64_t i = 1; i <= k; ++i)
            block = block * (top - k + i) / i;
        for (uint64_t e = column; e < column + block; ++e) {
            const uint8_t empty = table[e], live = table[vectors + e];
            if (empty > 1 || (live != 1 && live != dies))
                return false;
            if ((born[c1] >= 0 && born[c1] != empty) || (stays[c1] >= 0 && stays[c1] != (live == 1)))
                return false;
            born[c1] = static_cast<int8_t>(empty);
            stays[c1] = static_cast<int8_t>(live == 1);
            for (uint32_t s = 2; s < rule.states; ++s)
                if (table[s * vectors + e] != (s + 1) % rule.states)
                    return false;
        }
        column += block;
    }
    // The same rule as a table of the block, whose centre is bit 4.
    uint8_t block_table[512];
    for (uint32_t index = 0; index < 512; ++index) {
        const uint32_t count = static_cast<uint32_t>(__builtin_popcount(index & rule.mask));
        block_table[index] = static_cast<uint8_t>((index >> 4) & 1 ? stays[count] : born[count]);
    }
    bits = torus_bit_rule(block_table, rule.states);
    return true;
}

std::unique_ptr<GridStore> make_packed_grids(std::vector<BitRule> rules, uint32_t width,
                                             uint32_t height, uint32_t threads) {
    return std::make_unique<PackedGrids>(std::move(rules), width, height, threads);
}

}  // namespace tessomat::native
