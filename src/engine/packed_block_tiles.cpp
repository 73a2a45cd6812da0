/*
 * Steps many two-state grids, each with a 512-entry table, in a single texture of packed words. A
 * layout from plan fixes where each tile sits, and the constructor, read, write and paint all
 * address cells through it. Tiles with differing tables use the table texture throughout; tiles
 * sharing one table start that way, and step moves them to a program written for the rule once
 * table_work_ reaches a threshold. Both ways draw through run on the same cell textures, so the
 * change needs no conversion of cells.
 */
#include "engine/packed_block_tiles.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/bit_packing.hpp"
#include "engine/block_circuit_text.hpp"
#include "engine/packed_batch.hpp"
#include "gl/textures.hpp"

namespace tessomat {

namespace {

constexpr uint32_t kTableTexels = 4;  // 16 words of a 512-entry table

// The three bits of a row, west first, as the block index orders them (west
// the most significant).
uint32_t reversed(uint32_t row) { return (row & 1u) << 2 | (row & 2u) | (row >> 2 & 1u); }

// The block index of the program's entry e = (U << 6) | (M << 3) | D, each
// row's cells in bits 0 (west) to 2 (east).
uint32_t block_index(uint32_t e) {
    // Entry 64 has only the west cell of U set: reversed(1) is 4, and 4 << 6 gives block index
    // 256.
    return reversed(e >> 6 & 7u) << 6 | reversed(e >> 3 & 7u) << 3 | reversed(e & 7u);
}

// Cell generations computed by the tables before tiles of one rule change to
// its circuit.  The circuit is several times faster, but its program is
// compiled for the rule, in about 0.1 s on llvmpipe, about as long as the
// tables take for 2^27 cell generations: a short run never pays for the
// compilation, and a long one pays at most about as much again as it took.
constexpr uint64_t kTableWork = uint64_t{1} << 27;

// Whether every one of `count` tables is the first.
bool one_rule(uint32_t count, const uint8_t *tables) {
    // A single tile skips the loop and counts as having one rule.
    for (uint32_t t = 1; t < count; ++t)
        if (std::memcmp(tables, tables + static_cast<size_t>(t) * 512, 512) != 0)
            return false;
    return true;
}

}  // namespace

NeighbourhoodLayout PackedBlockTiles::plan(uint32_t count, uint32_t width, uint32_t height,
                                           uint32_t largest_side) {
    NeighbourhoodLayout layout;
    const uint32_t tile_words = words_per_row(width), rows = packed_texel_rows(height);
    // Returning the untouched layout is the sign that nothing fits; callers have to check `across`
    // before constructing tiles.
    if (count == 0 || tile_words == 0 || rows == 0 || tile_words > largest_side ||
        rows > largest_side)
        return layout;
    // The limit is the tighter of two: the cell texture needs tile_words texels per tile across,
    // the table texture needs four.
    const uint32_t most_across = std::min(largest_side / tile_words,
                                          largest_side / kTableTexels);
    // As square a sheet of cells as the count allows.
    uint32_t across = 1;
    // Six tiles of 100 x 100 cells: 1 across is 100 wide and 600 high, 2 across 200 by 300, 3
    // across 300 by 200, so the loop ends with 3 across and 2 down.
    while (across < most_across && static_cast<uint64_t>(across) * width <
               static_cast<uint64_t>((count + across - 1) / across) * height)
        ++across;
    const uint32_t down = (count + across - 1) / across;
    // Compared in 64 bits, since the product could exceed 32 bits and wrap to a size that seems to
    // fit.
    if (static_cast<uint64_t>(down) * rows > largest_side)
        return layout;
    layout.across = across;
    layout.down = down;
    return layout;
}

PackedBlockTiles::PackedBlockTiles(const SharedResources &shared,
                                   const NeighbourhoodLayout &layout, uint32_t count,
                                   uint32_t width, uint32_t height, const uint8_t *tables,
                                   const uint8_t *cells)
    : shared_(shared), layout_(layout), count_(count), width_(width), height_(height),
      tile_words_(words_per_row(width)), rows_(packed_texel_rows(height)),
      one_table_(one_rule(count, tables) ? std::vector<uint8_t>(tables, tables + 512)
                                         : std::vector<uint8_t>()),
      tables_([&] {
          std::vector<uint32_t> words(static_cast<size_t>(layout.across) * layout.down * 16, 0u);
          for (uint32_t t = 0; t < count; ++t) {
              // A texture row holds across * 16 words, so tile t's table begins at word 16 * t,
              // which is texel (4 * (t % across), t / across).
              uint32_t *table = &words[(static_cast<size_t>(t / layout.across) * layout.across +
                                        t % layout.across) * 16];
              // Entries are stored in the program's order, not the table's: entry 64 becomes bit 0
              // of word 2 and takes its value from tables[t * 512 + 256].
              for (uint32_t e = 0; e < 512; ++e)
                  table[e / 32] |= (static_cast<uint32_t>(tables[t * 512 + block_index(e)]) & 1u)
                                   << (e % 32);
          }
          return gl::plane_texture(words.data(), layout.across * kTableTexels, layout.down, 4);
      }()),
      words_([&] {
          std::vector<uint32_t> words(
              static_cast<size_t>(layout.across) * tile_words_ * layout.down * rows_ *
                  kPackedRowsPerTexel,
              0u);
          // This runs while members are still being initialised: first_word reads layout_,
          // tile_words_ and rows_, so they must stay declared before words_ in the class.
          for (uint32_t t = 0; t < count; ++t)
              for (uint32_t y = 0; y < height; ++y)
                  pack_row(cells + (static_cast<size_t>(t) * height + y) * width, width,
                           &words[first_word(t, y)], kPackedRowsPerTexel);
          return gl::plane_texture(words.data(), layout.across * tile_words_,
                                   layout.down * rows_, kPackedRowsPerTexel);
      }(),
             gl::plane_texture(nullptr, layout.across * tile_words_, layout.down * rows_,
                               kPackedRowsPerTexel)) {}

// Gives the index of the row's first word; word x of that row lies 4 * x further on, which is why
// callers pass kPackedRowsPerTexel as stride.
size_t PackedBlockTiles::first_word(uint32_t tile, uint32_t y) const {
    const size_t x = static_cast<size_t>(tile % layout_.across) * tile_words_;
    const size_t row = static_cast<size_t>(tile / layout_.across) * rows_ + y / kPackedRowsPerTexel;
    return (row * layout_.across * tile_words_ + x) * kPackedRowsPerTexel +
           y % kPackedRowsPerTexel;
}

void PackedBlockTiles::step(uint64_t generations) {
    if (!one_table_.empty() && rule_text_.empty()) {
        // The generations left to the tables, then the rule's circuit.
        const uint64_t cells = static_cast<uint64_t>(count_) * width_ * height_;
        // Rounded up, so the threshold is reached or just passed. One 1024 x 1024 tile has 2^20
        // cells and gets 2^27 / 2^20 = 128 generations; step(200) then runs 128 by tables and 72
        // by the circuit. The division relies on `cells` being nonzero, and plan gives no layout
        // for empty grids.
        const uint64_t left = table_work_ >= kTableWork
                                  ? 0
                                  : (kTableWork - table_work_ + cells - 1) / cells;
        const uint64_t by_tables = std::min(generations, left);
        run(by_tables);
        // The sum carries over between calls, so many short steps reach the circuit just as one
        // long step does.
        table_work_ += by_tables * cells;
        generations -= by_tables;
        // Leaving here puts off the circuit until a generation needs it: a step that ends exactly
        // at the threshold builds no text.
        if (generations == 0)
            return;
        // Nonempty text makes the test at the top fail from then on, so later calls go straight to
        // run.
        rule_text_ = block_circuit_text(one_table_.data());
    }
    run(generations);
}

void PackedBlockTiles::run(uint64_t generations) {
    if (generations == 0)
        return;
    // Uniforms belong to a program, and the program changes with rule_text_, so they are set on
    // each run.
    const gl::Program &program = shared_.block_program(rule_text_);
    program.use();
    program.set_int("inputWords", kStatesUnit);
    program.set_int("tileTables", kRuleUnit);
    program.set_int("lastWord", static_cast<GLint>(tile_words_ - 1));
    program.set_int("lastBits", static_cast<GLint>(width_ - (tile_words_ - 1) * kCellsPerWord));
    program.set_ivec2("tileSize", static_cast<GLint>(tile_words_), static_cast<GLint>(rows_));
    program.set_int("lastRows", static_cast<GLint>(height_ - (rows_ - 1) * kPackedRowsPerTexel));
    bind_to_unit(kRuleUnit, tables_.get());
    glViewport(0, 0, static_cast<GLsizei>(layout_.across * tile_words_),
               static_cast<GLsizei>(layout_.down * rows_));
    words_.run(generations, shared_);
}

void PackedBlockTiles::read(uint8_t *cells) const {
    const CellVector words =
        gl::read_back_planes(words_.current(), layout_.across * tile_words_,
                             layout_.down * rows_, kPackedRowsPerTexel);
    for (uint32_t t = 0; t < count_; ++t)
        for (uint32_t y = 0; y < height_; ++y)
            unpack_row(&words[first_word(t, y)], width_,
                       cells + (static_cast<size_t>(t) * height_ + y) * width_,
                       kPackedRowsPerTexel);
}

// Changes cells only. The tile keeps its table, and table_work_ and rule_text_ remain valid
// because they depend on the rule and not on the cells.
void PackedBlockTiles::write(uint32_t tile, const uint8_t *cells) {
    std::vector<uint32_t> words(static_cast<size_t>(tile_words_) * rows_ * kPackedRowsPerTexel, 0u);
    for (uint32_t y = 0; y < height_; ++y)
        pack_row(cells + static_cast<size_t>(y) * width_, width_,
                 &words[(static_cast<size_t>(y / kPackedRowsPerTexel) * tile_words_) *
                            kPackedRowsPerTexel +
                        y % kPackedRowsPerTexel],
                 kPackedRowsPerTexel);
    glBindTexture(GL_TEXTURE_2D, words_.current());
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>((tile % layout_.across) * tile_words_),
                    static_cast<GLint>((tile / layout_.across) * rows_),
                    static_cast<GLsizei>(tile_words_), static_cast<GLsizei>(rows_),
                    GL_RGBA_INTEGER, GL_UNSIGNED_INT, words.data());
}

// Does no range check: x, y and tile must lie inside the layout, or another tile's cell would
// change. Row 0 is the upper one here.
void PackedBlockTiles::paint(uint32_t tile, uint32_t x, uint32_t y, uint8_t state) {
    // Only the texel of the cell's word comes back and goes up again.
    const auto texel_x = static_cast<GLint>((tile % layout_.across) * tile_words_ +
                                            x / kCellsPerWord);
    // With 2 tiles across and 2 words a row, cell (37, 6) of tile 1 is in texel (2 + 1, 0 + 1),
    // word 6 % 4 = 2, bit 37 % 32 = 5.
    const auto texel_y = static_cast<GLint>((tile / layout_.across) * rows_ +
                                            y / kPackedRowsPerTexel);
    uint32_t words[kPackedRowsPerTexel] = {};
    {
        // The inner block ends the framebuffer's life before the texture is written to.
        const gl::Framebuffer framebuffer = framebuffer_over(words_.current());
        glReadPixels(texel_x, texel_y, 1, 1, GL_RGBA_INTEGER, GL_UNSIGNED_INT, words);
    }
    // A reference into the array, so the words of the texel's other three rows go back as they
    // were read.
    uint32_t &word = words[y % kPackedRowsPerTexel];
    const uint32_t bit = 1u << (x % kCellsPerWord);
    word = state ? word | bit : word & ~bit;
    glBindTexture(GL_TEXTURE_2D, words_.current());
    glTexSubImage2D(GL_TEXTURE_2D, 0, texel_x, texel_y, 1, 1, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
                    words);
}

}  // namespace tessomat
