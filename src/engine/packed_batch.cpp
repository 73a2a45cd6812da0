/*
 * Deals a batch of two-state grids out to sheets, each a pair of cell textures with a rule texture
 * beside it, and advances a whole sheet at a time. Tiles keep their order: tile n of the batch is
 * tile n % per_texture of sheet n / per_texture, which the constructor, write and read all rely
 * on. The cells live on the GPU between calls, and read, write, measure and mark work on whichever
 * texture of the pair is current.
 */
#include "engine/packed_batch.hpp"

#include <algorithm>

#include "core/bit_packing.hpp"
#include "gl/textures.hpp"
#include "ranking/neighbourhood.hpp"

namespace tessomat {

namespace {

// Where the masks of a tile's rule sit in its texel of the rule texture.
constexpr uint32_t kSurvivalShift = 9;

}  // namespace

PackedBatch::PackedBatch(const SharedResources &shared, const TileLayout &layout, uint32_t count,
                         uint32_t width, uint32_t height, const uint8_t *rules,
                         const uint8_t *cells)
    : shared_(shared),
      layout_(layout),
      width_(width),
      height_(height),
      tile_words_(words_per_row(width)),
      rows_(packed_texel_rows(height)) {
    // The stride between one tile's rule and the next in `rules`, in bytes.
    const size_t entries = 2 * static_cast<size_t>(max_index(2));
    const size_t cells_per_tile = static_cast<size_t>(width) * height;
    const size_t texture_words = static_cast<size_t>(layout.across) * tile_words_;
    // Ten tiles at four per texture make sheets of 4, 4 and 2 tiles; the last sheet may also have
    // fewer rows of tiles.
    for (uint32_t first = 0; first < count; first += layout.per_texture) {
        const uint32_t tiles = std::min(layout.per_texture, count - first);
        const uint32_t down = (tiles + layout.across - 1) / layout.across;
        std::vector<uint32_t> masks(static_cast<size_t>(layout.across) * down, 0u);
        // Starting from zeros matters: pack_row fills only the grid's own rows, so rows after the
        // last one and places without a tile stay empty.
        std::vector<uint32_t> words(texture_words * down * rows_ * kPackedRowsPerTexel, 0u);
        for (uint32_t t = 0; t < tiles; ++t) {
            const uint8_t *rule = rules + (first + t) * entries;
            const LifeMasks life = life_masks(CellVector(rule, rule + entries));
            // Birth needs to stay within bits 0 to 8 so that survival can start at bit 9: masks 8
            // and 12 combine to 8 + 12 * 512 = 6152.
            masks[t] = life.birth | life.survival << kSurvivalShift;
            const uint8_t *grid = cells + (first + t) * cells_per_tile;
            // The stride of four is needed because a texel holds words of four different rows, so
            // the next word of the same row is four words on.
            for (uint32_t y = 0; y < height; ++y)
                pack_row(grid + static_cast<size_t>(y) * width, width,
                         &words[first_word(t, y)], kPackedRowsPerTexel);
        }
        const auto w = static_cast<uint32_t>(texture_words);
        const uint32_t h = down * rows_;
        // Only the first texture of the pair receives cells; the second is allocated at the same
        // size as a target for drawing.
        sheets_.push_back(Sheet{tiles, down, gl::word_texture(masks.data(), layout.across, down),
                                PingPong(gl::plane_texture(words.data(), w, h, kPackedRowsPerTexel),
                                         gl::plane_texture(nullptr, w, h, kPackedRowsPerTexel))});
    }
}

// With 2 tiles across, 3 words a row and 2 texel rows, row 5 of tile 3 starts at x = 3 in texel
// row 1 * 2 + 1 = 3, so at word (3 * 2 * 3 + 3) * 4 + 1 = 85.
size_t PackedBatch::first_word(uint32_t tile, uint32_t y) const {
    const size_t x = static_cast<size_t>(tile % layout_.across) * tile_words_;
    const size_t row = static_cast<size_t>(tile / layout_.across) * rows_ + y / kPackedRowsPerTexel;
    return (row * layout_.across * tile_words_ + x) * kPackedRowsPerTexel +
           y % kPackedRowsPerTexel;
}

// Replaces one tile's cells in the current texture and leaves its rule and its neighbours alone.
// The upload covers the tile's full texel rows, so the rows after the grid's last one are zeroed
// again.
void PackedBatch::write(uint32_t tile, const uint8_t *cells) {
    const Sheet &sheet = sheets_[tile / layout_.per_texture];
    const uint32_t t = tile % layout_.per_texture;
    // The tile's texels alone, rows of tile_words_ texels of four words.
    std::vector<uint32_t> words(static_cast<size_t>(tile_words_) * rows_ * kPackedRowsPerTexel, 0u);
    for (uint32_t y = 0; y < height_; ++y)
        pack_row(cells + static_cast<size_t>(y) * width_, width_,
                 &words[(static_cast<size_t>(y / kPackedRowsPerTexel) * tile_words_) *
                            kPackedRowsPerTexel +
                        y % kPackedRowsPerTexel],
                 kPackedRowsPerTexel);
    glBindTexture(GL_TEXTURE_2D, sheet.words.current());
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>((t % layout_.across) * tile_words_),
                    static_cast<GLint>((t / layout_.across) * rows_),
                    static_cast<GLsizei>(tile_words_), static_cast<GLsizei>(rows_),
                    GL_RGBA_INTEGER, GL_UNSIGNED_INT, words.data());
}

void PackedBatch::step(uint64_t generations) {
    if (generations == 0)
        return;
    const gl::Program &program = shared_.packed_program();
    program.use();
    program.set_int("inputWords", kStatesUnit);
    program.set_int("tileRules", kRuleUnit);
    program.set_int("lastWord", static_cast<GLint>(tile_words_ - 1));
    // Cells in the last word, from 1 to 32 and not 0 for a full word: width 70 takes 3 words and
    // leaves 70 - 64 = 6, width 64 takes 2 and leaves 32. In the same way lastRows runs from 1 to
    // 4.
    program.set_int("lastBits", static_cast<GLint>(width_ - (tile_words_ - 1) * kCellsPerWord));
    program.set_ivec2("tileSize", static_cast<GLint>(tile_words_), static_cast<GLint>(rows_));
    program.set_int("lastRows",
                    static_cast<GLint>(height_ - (rows_ - 1) * kPackedRowsPerTexel));
    const auto texture_words = static_cast<GLsizei>(layout_.across * tile_words_);
    for (Sheet &sheet : sheets_) {
        bind_to_unit(kRuleUnit, sheet.rules.get());
        // The height is set per sheet because the last one may have fewer rows of tiles; the
        // uniforms above hold for all sheets, whose tiles are of one size.
        glViewport(0, 0, texture_words, static_cast<GLsizei>(sheet.down * rows_));
        sheet.words.run(generations, shared_);
    }
}

void PackedBatch::read(uint8_t *cells) const {
    const size_t cells_per_tile = static_cast<size_t>(width_) * height_;
    const size_t texture_words = static_cast<size_t>(layout_.across) * tile_words_;
    size_t first = 0;
    for (const Sheet &sheet : sheets_) {
        const CellVector words = gl::read_back_planes(
            sheet.words.current(), static_cast<uint32_t>(texture_words), sheet.down * rows_,
            kPackedRowsPerTexel);
        // Only places that hold a tile are unpacked, so the empty ones of the last sheet never
        // reach `cells`.
        for (uint32_t t = 0; t < sheet.tiles; ++t) {
            uint8_t *grid = cells + (first + t) * cells_per_tile;
            for (uint32_t y = 0; y < height_; ++y)
                unpack_row(&words[first_word(t, y)], width_,
                           grid + static_cast<size_t>(y) * width_, kPackedRowsPerTexel);
        }
        first += sheet.tiles;
    }
}

void PackedBatch::measure(unsigned measures, TileStatistics &out) const {
    TileSheet view;
    view.packed = true;
    view.width = width_;
    view.height = height_;
    view.tile_texels_x = tile_words_;
    view.tile_texels_y = rows_;
    view.across = layout_.across;
    for (const Sheet &sheet : sheets_) {
        const GLuint current = sheet.words.current();
        measure_tiles(shared_, view, current, sheet.marked.against(current), sheet.tiles,
                      measures, out);
    }
}

void PackedBatch::mark() {
    const uint32_t words = layout_.across * tile_words_;
    for (Sheet &sheet : sheets_) {
        const uint32_t height = sheet.down * rows_;
        sheet.marked.take(sheet.words.current(), words, height, [&] {
            return gl::plane_texture(nullptr, words, height, kPackedRowsPerTexel);
        });
    }
}

}  // namespace tessomat
