#include "native/dense/packed_grids.hpp"

#include <cstring>

#include "native/dense/packed_kernel.hpp"
#include "native/isa.hpp"

namespace tessomat::native {

namespace {

class PackedGrids : public GridStore {
public:
    PackedGrids(std::vector<BitRule> rules, uint32_t width, uint32_t height, uint32_t threads)
        : rules_(std::move(rules)), width_(width), height_(height),
          row_words_(packed_row_words(width)), layer_words_(row_words_ * height),
          step_(chosen_isa() == Isa::avx2 ? step_packed_avx2 : step_packed_baseline),
          values_(threads, std::vector<uint64_t>(4 * size_t{kMaxCircuitValues} + 4)) {
        layers_ = rules_.front().layers();
        buffers_.assign(2 * rules_.size() * grid_words(), 0);
    }

    void step_rows(uint32_t grid, uint32_t parity, uint32_t y0, uint32_t y1,
                   uint32_t thread) override {
        PackedJob job{kernel_rule(rules_[grid]), buffer(grid, parity), buffer(grid, parity ^ 1u),
                      layer_words_, width_, height_, y0, y1, aligned(values_[thread])};
        step_(job);
    }

    void read(uint32_t grid, uint32_t parity, uint8_t *cells) const override {
        const uint64_t *from = const_cast<PackedGrids *>(this)->buffer(grid, parity);
        for (uint32_t y = 0; y < height_; ++y)
            for (uint32_t x = 0; x < width_; ++x) {
                const size_t at = y * row_words_ + 4 + (x + 1) / 64;
                const uint32_t shift = (x + 1) % 64;
                uint32_t dying = 0;
                for (uint32_t j = 1; j < layers_; ++j)
                    dying |= static_cast<uint32_t>((from[j * layer_words_ + at] >> shift) & 1)
                             << (j - 1);
                cells[size_t{y} * width_ + x] = cell_state((from[at] >> shift) & 1, dying);
            }
    }

    void write(uint32_t grid, uint32_t parity, const uint8_t *cells) override {
        uint64_t *to = buffer(grid, parity);
        std::memset(to, 0, grid_words() * sizeof(uint64_t));
        for (uint32_t y = 0; y < height_; ++y)
            for (uint32_t x = 0; x <= width_ + 1; ++x) {
                // The ghosts hold the cells at the other end of the row.
                const uint32_t state = cells[size_t{y} * width_ + (x + width_ - 1) % width_];
                const size_t at = y * row_words_ + 4 + x / 64;
                const uint64_t bit = 1ULL << (x % 64);
                if (state == 1)
                    to[at] |= bit;
                for (uint32_t j = 1; state >= 2 && j < layers_; ++j)
                    if (((state - 1) >> (j - 1)) & 1)
                        to[j * layer_words_ + at] |= bit;
            }
    }

    std::string kernel() const override {
        return std::string("packed/") + isa_name(chosen_isa());
    }

private:
    // The lanes' room, on a 32-byte boundary as they are aligned.
    static void *aligned(std::vector<uint64_t> &words) {
        const auto at = reinterpret_cast<uintptr_t>(words.data());
        return reinterpret_cast<void *>((at + 31) / 32 * 32);
    }
    size_t grid_words() const { return layer_words_ * layers_; }
    uint64_t *buffer(uint32_t grid, uint32_t parity) {
        return buffers_.data() + (size_t{2} * grid + parity) * grid_words();
    }

    std::vector<BitRule> rules_;
    uint32_t width_, height_, layers_ = 1;
    size_t row_words_, layer_words_;
    void (*step_)(const PackedJob &);
    std::vector<uint64_t> buffers_;
    std::vector<std::vector<uint64_t>> values_;  // one per thread
};

}  // namespace

bool packed_rule(const DenseRule &rule, const uint8_t *table, BitRule &bits) {
    if (rule.block) {
        if (table[0] != 0)
            return false;
        bits = bit_rule(table, rule.states);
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
    if (born[0] != 0)
        return false;
    // The same rule as a table of the block, whose centre is bit 4.
    uint8_t block_table[512];
    for (uint32_t index = 0; index < 512; ++index) {
        const uint32_t count = static_cast<uint32_t>(__builtin_popcount(index & rule.mask));
        block_table[index] = static_cast<uint8_t>((index >> 4) & 1 ? stays[count] : born[count]);
    }
    bits = bit_rule(block_table, rule.states);
    return true;
}

std::unique_ptr<GridStore> make_packed_grids(std::vector<BitRule> rules, uint32_t width,
                                             uint32_t height, uint32_t threads) {
    return std::make_unique<PackedGrids>(std::move(rules), width, height, threads);
}

}  // namespace tessomat::native
