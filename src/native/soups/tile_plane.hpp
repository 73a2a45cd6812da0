// A square of cells, bit-packed, stepped only where something changes: the
// plane is cut into tiles of one 64-bit word across and 16 rows down, and a
// tile is stepped only when a tile of its 3 x 3 block of tiles changed over
// the last two generations.  Still lifes and period-2 oscillators so cost
// nothing: the other of the two buffers that generations alternate between
// already holds what they will be.
//
// Words are kept column by column (each word column's rows one after the
// other), so that four rows of a tile are one vector load.  A ring of empty
// words, never stepped, lies around the cells: what runs on the plane must
// stay away from its edge (the soup runner gives up on a soup before that).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "native/kernels/bit_rule.hpp"

namespace tessomat::native {

inline constexpr uint32_t kTileRows = 16;

class TilePlane {
public:
    // A plane of at least `width` x `height` cells of `rule`'s layers.
    TilePlane(const BitRule &rule, uint32_t width, uint32_t height);

    uint32_t width() const { return columns_ * 64; }
    uint32_t height() const { return tile_rows_ * kTileRows; }
    const BitRule &rule() const { return *rule_; }

    // Empties the plane, then sets the cells of a `rows` x `cols` array of
    // states (row-major) with its top-left cell at (x, y).
    void load(const uint8_t *cells, uint32_t rows, uint32_t cols, uint32_t x, uint32_t y);
    // Copies the cells of another plane of the same size and rule, which
    // then go on as from a new start.
    void copy_from(const TilePlane &other);
    // Keeps a copy of another plane's cells, only to be read or copied from.
    void keep(const TilePlane &other);
    // Goes on from the current cells as from a new start (after cells were
    // cleared, which the tiles' record of changes does not know of).
    void restart();

    void step(uint32_t generations);

    uint8_t state(uint32_t x, uint32_t y) const;
    void clear(uint32_t x, uint32_t y);
    // The states of the cells of a box, row-major, into `out`.
    void read(uint32_t x, uint32_t y, uint32_t cols, uint32_t rows, uint8_t *out) const;
    // Live (non-zero) cells in a box, and in all the plane.
    uint64_t population(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const;
    uint64_t population() const;
    // In one pass: all live cells, and those outside each of two squares of
    // half-sides r0 and r1 about (cx, cy).
    void outside(uint32_t cx, uint32_t cy, uint32_t r0, uint32_t r1, uint64_t out[3]) const;
    // The box of the non-zero cells: false when there are none.
    bool bounds(uint32_t &x0, uint32_t &y0, uint32_t &x1, uint32_t &y1) const;
    // A digest of the non-zero cells and where they lie (128 bits).
    void digest(uint64_t out[2]) const;
    // Ors the non-zero cells into `mask` (one bit per cell, this plane's
    // word layout), from both buffers when `both`.
    void or_into(std::vector<uint64_t> &mask, bool both) const;

    // Word w of layer l in the buffer now current, and the layout.
    const uint64_t *current(uint32_t layer) const;
    uint32_t words_per_column() const { return rows_; }
    uint32_t word_columns() const { return columns_ + 2; }

private:
    uint64_t *buffer(int which, uint32_t layer) {
        return words_[which].data() + static_cast<size_t>(layer) * layer_words_;
    }
    const uint64_t *buffer(int which, uint32_t layer) const {
        return words_[which].data() + static_cast<size_t>(layer) * layer_words_;
    }
    size_t word_index(uint32_t x, uint32_t y) const {
        return static_cast<size_t>(x / 64 + 1) * rows_ + (y + 1);
    }
    void restart_tiles();
    // The word at `at` of the current buffer's layers together: its non-zero cells.
    uint64_t live_word(size_t at) const;
    void copy_cells(const TilePlane &other, bool both);

    const BitRule *rule_;
    uint32_t columns_, tile_rows_, rows_;  // rows_: words of a column, with its empty ends
    size_t layer_words_;
    std::vector<uint64_t> words_[2];
    int now_ = 0;  // which buffer holds the current generation
    // changed_[t]: tile t differs from what it was two generations before.
    std::vector<uint8_t> changed_;
    std::vector<uint32_t> active_;  // tiles to step next
    std::vector<uint8_t> marked_;
    // Tiles ever stepped or loaded: the box outside which all is empty.
    uint32_t tx0_, ty0_, tx1_, ty1_;
};

}  // namespace tessomat::native
