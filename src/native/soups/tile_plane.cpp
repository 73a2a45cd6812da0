/*
 * Steps a bit-packed grid through two buffers that take turns holding the current generation, and
 * answers questions about its cells. Loading, a full copy or a restart makes the buffers agree and
 * lists the tiles that hold cells, with their neighbours. Stepping then computes only the listed
 * tiles and builds the next list from what the kernel reports as changed. A box of tiles bounds
 * where cells may be, and counting, copying and digesting walk only that box. After cells are
 * cleared by hand, a restart must come before the next step.
 */
#include "native/soups/tile_plane.hpp"

#include <algorithm>
#include <cstring>

#include "native/isa.hpp"
#include "native/soups/tile_kernel.hpp"

namespace tessomat::native {

namespace {

// Each operation can be undone (a shift folded in by xor, a product with an odd number), so
// different inputs never give the same output.
uint64_t mix(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Set bits of a word: the processor's instruction where the build may use
// it, else additions of bit fields (a call to the compiler's library costs
// more than this).
inline uint64_t count_bits(uint64_t x) {
#if defined(__POPCNT__)
    return static_cast<uint64_t>(__builtin_popcountll(x));
#else
    // Counts build up in fields of 2, 4 and then 8 bits; the product sums the eight bytes into the
    // top one, where a total of at most 64 fits.
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return (x * 0x0101010101010101ULL) >> 56;
#endif
}

uint64_t bits_between(uint32_t lo, uint32_t hi) {  // bits lo..hi-1 of a word, 0 <= lo < hi <= 64
    // A shift by 64 is undefined, so hi = 64 takes the full mask directly. For lo = 2 and hi = 5,
    // upper is 31 and removing 3 leaves 28, bits 2 to 4.
    const uint64_t upper = hi == 64 ? ~0ULL : (1ULL << hi) - 1;
    return upper & ~((1ULL << lo) - 1);
}

}  // namespace

// Sizes round up to whole tiles: 100 x 40 cells give 2 word columns and 3 rows of tiles, so rows_
// is 50 and a layer takes 4 * 50 = 200 words. The rule is held by pointer and must outlive the
// plane.
TilePlane::TilePlane(const BitRule &rule, uint32_t width, uint32_t height)
    : rule_(&rule), columns_((width + 63) / 64), tile_rows_((height + kTileRows - 1) / kTileRows),
      rows_(tile_rows_ * kTileRows + 2) {
    layer_words_ = static_cast<size_t>(columns_ + 2) * rows_;
    for (auto &words : words_)
        words.assign(layer_words_ * rule.layers(), 0);
    changed_.assign(static_cast<size_t>(columns_) * tile_rows_, 0);
    marked_.assign(changed_.size(), 0);
    // A first index above the last marks an empty box.
    tx0_ = ty0_ = 1;
    tx1_ = ty1_ = 0;
}

const uint64_t *TilePlane::current(uint32_t layer) const { return buffer(now_, layer); }

// The array must fit inside the plane, as no coordinate is checked. Cells go into both buffers, so
// it does not matter which one now_ names.
void TilePlane::load(const uint8_t *cells, uint32_t rows, uint32_t cols, uint32_t x, uint32_t y) {
    for (auto &words : words_)
        std::fill(words.begin(), words.end(), 0);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const uint8_t state = cells[static_cast<size_t>(r) * cols + c];
            if (state == 0)
                continue;
            const size_t at = word_index(x + c, y + r);
            const uint64_t bit = 1ULL << ((x + c) % 64);
            if (state == 1) {
                buffer(0, 0)[at] |= bit;
                buffer(1, 0)[at] |= bit;
                continue;
            }
            // A state s above 1 is kept as the number s - 1, with bit j in layer j + 1. State 3
            // becomes 2, so only layer 2 gets the bit.
            const uint32_t dying = state - 1u;
            for (uint32_t j = 0; j < rule_->dying_bits; ++j)
                if ((dying >> j) & 1) {
                    buffer(0, j + 1)[at] |= bit;
                    buffer(1, j + 1)[at] |= bit;
                }
        }
    // With the whole plane as its box, restart_tiles scans every tile and then shrinks the box.
    tx0_ = ty0_ = 0;
    tx1_ = columns_ - 1;
    ty1_ = tile_rows_ - 1;
    restart_tiles();
}

// The tile list is built afresh from the copied cells, not taken from the other plane.
void TilePlane::copy_from(const TilePlane &other) {
    copy_cells(other, true);
    restart_tiles();
}

// The tile list and the second buffer are left as they were, so this plane is not ready to be
// stepped.
void TilePlane::keep(const TilePlane &other) { copy_cells(other, false); }

// Overwrites the other buffer with the current cells. Without that, a tile no longer stepped would
// show its old cells again at the next swap.
void TilePlane::restart() {
    for (uint32_t layer = 0; layer < rule_->layers() && tx0_ <= tx1_; ++layer)
        for (uint32_t column = tx0_; column <= tx1_; ++column) {
            const size_t at = static_cast<size_t>(column + 1) * rows_ + ty0_ * kTileRows + 1;
            std::memcpy(buffer(1 - now_, layer) + at, buffer(now_, layer) + at,
                        static_cast<size_t>(ty1_ - ty0_ + 1) * kTileRows * sizeof(uint64_t));
        }
    restart_tiles();
}

void TilePlane::copy_cells(const TilePlane &other, bool both) {
    // Only the tiles that may hold cells in either plane (their boxes) are
    // copied: all else is empty in both.  A plane only kept has its other
    // buffer out of date, which copy_from never reads.
    const bool mine = tx0_ <= tx1_, theirs = other.tx0_ <= other.tx1_;
    if (mine || theirs) {
        // The union of both boxes is copied, since tiles that only this plane used must be
        // overwritten with the other's empty words. An empty box is left out, because its reversed
        // bounds would distort the result.
        const uint32_t x0 = !mine ? other.tx0_ : !theirs ? tx0_ : std::min(tx0_, other.tx0_);
        const uint32_t x1 = !mine ? other.tx1_ : !theirs ? tx1_ : std::max(tx1_, other.tx1_);
        const uint32_t y0 = !mine ? other.ty0_ : !theirs ? ty0_ : std::min(ty0_, other.ty0_);
        const uint32_t y1 = !mine ? other.ty1_ : !theirs ? ty1_ : std::max(ty1_, other.ty1_);
        const size_t count = static_cast<size_t>(y1 - y0 + 1) * kTileRows;
        for (uint32_t layer = 0; layer < rule_->layers(); ++layer)
            for (uint32_t column = x0; column <= x1; ++column) {
                const size_t at = static_cast<size_t>(column + 1) * rows_ + y0 * kTileRows + 1;
                const uint64_t *from = other.buffer(other.now_, layer) + at;
                // This plane keeps its own now_, whichever buffer the other plane is using.
                for (int which = 0; which < 2; ++which)
                    if (both || which == now_)
                        std::memcpy(buffer(which, layer) + at, from, count * sizeof(uint64_t));
            }
    }
    tx0_ = other.tx0_, ty0_ = other.ty0_, tx1_ = other.tx1_, ty1_ = other.ty1_;
}

// Both buffers hold the cells, and every tile with cells counts as changed:
// the next two generations step all of them and their neighbours.
void TilePlane::restart_tiles() {
    std::fill(changed_.begin(), changed_.end(), 0);
    std::fill(marked_.begin(), marked_.end(), 0);
    active_.clear();
    uint32_t x0 = columns_, y0 = tile_rows_, x1 = 0, y1 = 0;
    bool any = false;
    for (uint32_t ty = ty0_; ty <= ty1_ && ty0_ <= ty1_; ++ty)
        for (uint32_t tx = tx0_; tx <= tx1_; ++tx) {
            bool live = false;
            for (uint32_t layer = 0; layer < rule_->layers() && !live; ++layer) {
                const uint64_t *words = buffer(now_, layer) + (tx + 1) * static_cast<size_t>(rows_) +
                                        ty * kTileRows + 1;
                for (uint32_t r = 0; r < kTileRows; ++r)
                    live |= words[r] != 0;
            }
            if (!live)
                continue;
            any = true;
            x0 = std::min(x0, tx), y0 = std::min(y0, ty), x1 = std::max(x1, tx), y1 = std::max(y1, ty);
            // Neighbours are listed too, for a birth can happen in an empty tile beside a live
            // one. marked_ keeps a tile shared by several blocks from being listed twice.
            for (uint32_t ny = ty == 0 ? 0 : ty - 1; ny <= std::min(ty + 1, tile_rows_ - 1); ++ny)
                for (uint32_t nx = tx == 0 ? 0 : tx - 1; nx <= std::min(tx + 1, columns_ - 1); ++nx) {
                    const uint32_t t = ny * columns_ + nx;
                    if (!marked_[t]) {
                        marked_[t] = 1;
                        active_.push_back(t);
                    }
                }
        }
    // step relies on finding marked_ all zero.
    for (uint32_t t : active_)
        marked_[t] = 0;
    // One tile of margin, cut off at the plane's edge, covers the neighbours just listed, where
    // the next generation may put cells.
    if (any) {
        tx0_ = x0 == 0 ? 0 : x0 - 1, ty0_ = y0 == 0 ? 0 : y0 - 1;
        tx1_ = std::min(x1 + 1, columns_ - 1), ty1_ = std::min(y1 + 1, tile_rows_ - 1);
    } else {
        tx0_ = ty0_ = 1;
        tx1_ = ty1_ = 0;
    }
}

// If a tile and the cells it sees are as they were two generations ago, its next state equals that
// of one generation ago, which the other buffer still holds, so it can be left out. With an empty
// list only the swap of buffers happens, and that alone keeps period-2 oscillators going.
void TilePlane::step(uint32_t generations) {
    const auto kernel = chosen_isa() == Isa::avx2 ? step_tiles_avx2 : step_tiles_baseline;
    std::vector<uint16_t> changed;
    std::vector<uint32_t> next;
    auto mark = [&](uint32_t nx, uint32_t ny) {
        const uint32_t t = ny * columns_ + nx;
        if (!marked_[t]) {
            marked_[t] = 1;
            next.push_back(t);
            // The box grows to cover whatever the next generation writes, and is never shrunk
            // here.
            tx0_ = std::min(tx0_, nx), tx1_ = std::max(tx1_, nx);
            ty0_ = std::min(ty0_, ny), ty1_ = std::max(ty1_, ny);
        }
    };
    for (uint32_t g = 0; g < generations; ++g) {
        // Entry n belongs to active_[n], so the list must not change until these flags have been
        // read.
        changed.assign(active_.size(), 0);
        TileJob job{kernel_rule(*rule_), rows_, layer_words_, buffer(now_, 0), buffer(1 - now_, 0),
                    active_.data(), active_.size(), columns_, changed.data()};
        kernel(job);
        now_ = 1 - now_;
        next.clear();
        for (size_t n = 0; n < active_.size(); ++n) {
            const uint16_t change = changed[n];
            if (!change)
                continue;
            // A tile is stepped again where its cells, or the edge cells of
            // a neighbour that its cells see, changed.
            const uint32_t tx = active_[n] % columns_, ty = active_[n] / columns_;
            // Tile numbers run row by row: with 4 columns, tile 9 is tx 1, ty 2. These tests stop
            // tx - 1 from wrapping and tx + 1 from naming a tile of the next row.
            const bool north = ty > 0, south = ty + 1 < tile_rows_;
            const bool west = tx > 0, east = tx + 1 < columns_;
            if (change & kChangedSelf)
                mark(tx, ty);
            if ((change & kChangedNorth) && north)
                mark(tx, ty - 1);
            if ((change & kChangedSouth) && south)
                mark(tx, ty + 1);
            if ((change & kChangedWest) && west)
                mark(tx - 1, ty);
            if ((change & kChangedEast) && east)
                mark(tx + 1, ty);
            if ((change & kChangedNorthWest) && north && west)
                mark(tx - 1, ty - 1);
            if ((change & kChangedNorthEast) && north && east)
                mark(tx + 1, ty - 1);
            if ((change & kChangedSouthWest) && south && west)
                mark(tx - 1, ty + 1);
            if ((change & kChangedSouthEast) && south && east)
                mark(tx + 1, ty + 1);
        }
        for (uint32_t t : next)
            marked_[t] = 0;
        active_.swap(next);
    }
}

uint64_t TilePlane::live_word(size_t at) const {
    uint64_t word = 0;
    for (uint32_t layer = 0; layer < rule_->layers(); ++layer)
        word |= buffer(now_, layer)[at];
    return word;
}

uint8_t TilePlane::state(uint32_t x, uint32_t y) const {
    const size_t at = word_index(x, y);
    const uint32_t bit = x % 64;
    if ((buffer(now_, 0)[at] >> bit) & 1)
        return 1;
    // Undoes the split made in load: the bit in layer j + 1 returns to place j.
    uint32_t dying = 0;
    for (uint32_t j = 0; j < rule_->dying_bits; ++j)
        dying |= static_cast<uint32_t>((buffer(now_, j + 1)[at] >> bit) & 1) << j;
    return cell_state(false, dying);
}

// Changes only the current buffer, not the other one, the tile list or the box. Reads and counts
// are right at once, but restart must come before the next step.
void TilePlane::clear(uint32_t x, uint32_t y) {
    const size_t at = word_index(x, y);
    const uint64_t keep = ~(1ULL << (x % 64));
    for (uint32_t layer = 0; layer < rule_->layers(); ++layer)
        buffer(now_, layer)[at] &= keep;
}

void TilePlane::read(uint32_t x, uint32_t y, uint32_t cols, uint32_t rows, uint8_t *out) const {
    std::memset(out, 0, static_cast<size_t>(rows) * cols);
    for (uint32_t r = 0; r < rows; ++r) {
        uint8_t *row = out + static_cast<size_t>(r) * cols;
        // From x = 60 with 10 columns, the first pass takes the 4 cells left in the word and the
        // second the other 6.
        for (uint32_t c = 0; c < cols;) {
            // The rest of this word's cells at once; empty words cost a load.
            const uint32_t cx = x + c, bit = cx % 64, take = std::min(64 - bit, cols - c);
            const size_t at = word_index(cx, y + r);
            uint64_t any = (live_word(at) >> bit) & (take == 64 ? ~0ULL : (1ULL << take) - 1);
            while (any != 0) {
                const uint32_t k = static_cast<uint32_t>(__builtin_ctzll(any));
                // Drops the lowest set bit, so the loop runs once per non-zero cell.
                any &= any - 1;
                row[c + k] = state(cx + k, y + r);
            }
            c += take;
        }
    }
}

uint64_t TilePlane::population(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
    // Cells x0 <= x < x1, y0 <= y < y1, within the tiles that may hold any.
    x0 = std::max(x0, tx0_ * 64), x1 = std::min(x1, (tx1_ + 1) * 64);
    y0 = std::max(y0, ty0_ * kTileRows), y1 = std::min(y1, (ty1_ + 1) * kTileRows);
    uint64_t total = 0;
    // An empty plane ends here too: its box from tile 1 to tile 0 makes x0 at least 64 and x1 at
    // most 64. Past this test x1 - 1 cannot wrap.
    if (x0 >= x1 || y0 >= y1)
        return 0;
    for (uint32_t column = x0 / 64; column <= (x1 - 1) / 64; ++column) {
        const uint32_t lo = column == x0 / 64 ? x0 % 64 : 0;
        // For x0 = 60 and x1 = 130, column 0 counts bits 60 to 63, column 1 all its bits, and
        // column 2 bits 0 and 1.
        const uint32_t hi = column == (x1 - 1) / 64 ? (x1 - 1) % 64 + 1 : 64;
        const uint64_t mask = bits_between(lo, hi);
        for (uint32_t y = y0; y < y1; ++y) {
            const size_t at = static_cast<size_t>(column + 1) * rows_ + y + 1;
            const uint64_t word = live_word(at);
            total += count_bits(word & mask);
        }
    }
    return total;
}

uint64_t TilePlane::population() const { return population(0, 0, width(), height()); }

// Counts the cells inside each square and subtracts them from the total. A square includes both
// its ends, so it is 2r + 1 cells wide.
void TilePlane::outside(uint32_t cx, uint32_t cy, uint32_t r0, uint32_t r1, uint64_t out[3]) const {
    uint64_t total = 0, inside[2] = {0, 0};
    const uint32_t radii[2] = {r0, r1};
    for (uint32_t column = tx0_; column <= tx1_ && tx0_ <= tx1_; ++column) {
        uint64_t masks[2];
        for (int k = 0; k < 2; ++k) {
            // Columns cx - r .. cx + r of this word column.
            const int64_t lo = std::max<int64_t>(int64_t(cx) - radii[k] - int64_t(column) * 64, 0);
            // Signed, as a square may start left of the column. With cx = 100 and r = 10, column 1
            // gets lo = 26 and hi = 47, cells 90 to 110; column 0 gets lo = 90 and hi = 64, so its
            // mask is 0.
            const int64_t hi = std::min<int64_t>(int64_t(cx) + radii[k] + 1 - int64_t(column) * 64, 64);
            masks[k] = lo < hi ? bits_between(uint32_t(lo), uint32_t(hi)) : 0;
        }
        for (uint32_t y = ty0_ * kTileRows; y < (ty1_ + 1) * kTileRows; ++y) {
            const size_t at = static_cast<size_t>(column + 1) * rows_ + y + 1;
            const uint64_t word = live_word(at);
            if (word == 0)
                continue;
            total += count_bits(word);
            // The radius is added on either side rather than taken from cy, which could wrap below
            // zero.
            for (int k = 0; k < 2; ++k)
                if (y + radii[k] >= cy && y <= cy + radii[k])
                    inside[k] += count_bits(word & masks[k]);
        }
    }
    out[0] = total;
    out[1] = total - inside[0];
    out[2] = total - inside[1];
}

// x1 and y1 lie one past the last cell. With no cells the outputs are UINT32_MAX and 0, so the
// result must be looked at first.
bool TilePlane::bounds(uint32_t &x0, uint32_t &y0, uint32_t &x1, uint32_t &y1) const {
    bool any = false;
    x0 = y0 = UINT32_MAX;
    x1 = y1 = 0;
    if (tx0_ > tx1_)
        return false;
    for (uint32_t column = tx0_; column <= tx1_; ++column)
        for (uint32_t y = ty0_ * kTileRows; y < (ty1_ + 1) * kTileRows; ++y) {
            const size_t at = static_cast<size_t>(column + 1) * rows_ + y + 1;
            const uint64_t word = live_word(at);
            if (word == 0)
                continue;
            any = true;
            y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
            // Bits 5 and 9 set in column 1 give x0 = 64 + 5 = 69 and x1 = 128 - 54 = 74. A zero
            // word must not get here, as both bit scans are undefined for it.
            x0 = std::min(x0, column * 64 + static_cast<uint32_t>(__builtin_ctzll(word)));
            x1 = std::max(x1, column * 64 + 64 - static_cast<uint32_t>(__builtin_clzll(word)));
        }
    return any;
}

// Empty words add nothing, so the size of the box does not matter and an empty plane gives 0 and
// 0. Places enter as word indices, which depend on rows_: compare only planes of the same height.
void TilePlane::digest(uint64_t out[2]) const {
    uint64_t a = 0, b = 0;
    for (uint32_t layer = 0; layer < rule_->layers() && tx0_ <= tx1_; ++layer)
        for (uint32_t column = tx0_; column <= tx1_; ++column)
            for (uint32_t y = ty0_ * kTileRows; y < (ty1_ + 1) * kTileRows; ++y) {
                const size_t at = static_cast<size_t>(column + 1) * rows_ + y + 1;
                const uint64_t word = buffer(now_, layer)[at];
                if (word == 0)
                    continue;
                // A sum of mixes: the same cells give the same digest in any order.
                const uint64_t where = mix(at * 16 + layer + 1);
                // The place is joined to the word once by xor and once by addition, to make two
                // different sums; both wrap at 64 bits.
                a += mix(word ^ where);
                b += mix(word + 0x9e3779b97f4a7c15ULL * where);
            }
    out[0] = a;
    out[1] = b;
}

// Bits already in the mask stay, so several calls add up. Sizing comes before the test for an
// empty plane, so the mask has its full length either way.
void TilePlane::or_into(std::vector<uint64_t> &mask, bool both) const {
    mask.resize(layer_words_, 0);
    if (tx0_ > tx1_)
        return;
    const size_t first = ty0_ * kTileRows + 1, count = static_cast<size_t>(ty1_ - ty0_ + 1) * kTileRows;
    // After a step the other buffer holds the generation before, so with both the mask covers two
    // generations.
    for (int which = 0; which < 2; ++which) {
        if (!both && which != now_)
            continue;
        for (uint32_t layer = 0; layer < rule_->layers(); ++layer)
            for (uint32_t column = tx0_; column <= tx1_; ++column) {
                const size_t at = static_cast<size_t>(column + 1) * rows_ + first;
                const uint64_t *words = buffer(which, layer) + at;
                uint64_t *out = mask.data() + at;
                for (size_t n = 0; n < count; ++n)
                    out[n] |= words[n];
            }
    }
}

}  // namespace tessomat::native
