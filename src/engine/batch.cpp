#include "engine/batch.hpp"

#include <algorithm>
#include <cmath>

#include "core/bit_packing.hpp"
#include "core/limits.hpp"
#include "core/multiset_rank.hpp"
#include "core/next_table.hpp"
#include "core/row_blocks.hpp"
#include "engine/packed_batch.hpp"
#include "gl/textures.hpp"
#include "ranking/neighbourhood.hpp"

namespace tessomat {

namespace {

uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// Texels of a tile across: the torus's, and a border texel on each side
// holding a copy of the texel across that edge (see shaders/step.frag).
uint32_t bordered(uint32_t texels) { return texels + 2; }

// Entries of the table the program reads for `states` states.
uint64_t table_size(uint32_t states) {
    return static_cast<uint64_t>(states) *
           (uses_next_table(states) ? next_table_keys(states) : max_index(states));
}

// The neighbourhood index of every key of a next-state table: the next-state
// table of the rule whose every entry is its own index.
CellVector index_of_key(uint32_t states) {
    const uint32_t row = max_index(states);
    CellVector identity(static_cast<size_t>(states) * row);
    for (size_t e = 0; e < identity.size(); ++e)
        identity[e] = static_cast<uint32_t>(e % row);
    CellVector table = next_state_table(identity, states);
    table.resize(table.size() / states);  // state 0's row: the same for every state
    return table;
}

// The tables the program reads for `tiles` rules, one after the other, each
// starting at a multiple of `entries_per_tile`.
CellVector tile_tables(const uint8_t *rules, uint32_t tiles, uint32_t states,
                       uint32_t entries_per_tile) {
    const size_t row = max_index(states);
    const size_t entries = states * row;
    const bool next = uses_next_table(states);
    const bool multisets = uses_multiset_rank(states);
    const CellVector key_index = next        ? index_of_key(states)
                                 : multisets ? index_of_multiset_rank(states)
                                             : CellVector{};
    const size_t keys = key_index.size();
    CellVector tables(static_cast<size_t>(tiles) * entries_per_tile, 0u);
    for (uint32_t t = 0; t < tiles; ++t) {
        const uint8_t *rule = rules + t * entries;
        uint32_t *table = &tables[static_cast<size_t>(t) * entries_per_tile];
        if (next || multisets) {
            // Entry key (a base-9 key or a multiset rank) of each state's row
            // holds the rule's entry of that key's neighbourhood index.
            for (size_t s = 0; s < states; ++s)
                for (size_t key = 0; key < keys; ++key)
                    table[s * keys + key] = rule[s * row + key_index[key]];
        } else {
            std::copy(rule, rule + entries, table);
        }
    }
    return tables;
}

}  // namespace

namespace {

// `count` tiles of tile_width x tile_height texels, at most `capacity` to a
// texture of at most largest_side texels a side, about as many texels across
// as down: squarish textures fill best.  per_texture is 0 when none fits.
TileLayout arrange(uint64_t count, uint64_t tile_width, uint64_t tile_height,
                   uint64_t largest_side, uint64_t capacity) {
    TileLayout layout;
    const uint64_t max_across = largest_side / tile_width;
    const uint64_t max_down = largest_side / tile_height;
    const uint64_t per = std::min<uint64_t>({count, max_across * max_down, capacity});
    if (per == 0)
        return layout;
    const double side = std::sqrt(static_cast<double>(per) * tile_height / tile_width);
    uint64_t across = std::clamp<uint64_t>(static_cast<uint64_t>(std::ceil(side)), 1, max_across);
    across = std::max(across, ceil_div(per, max_down));
    layout.across = static_cast<uint32_t>(std::min(across, per));
    layout.down = static_cast<uint32_t>(ceil_div(per, layout.across));
    layout.per_texture = static_cast<uint32_t>(per);
    return layout;
}

}  // namespace

TileLayout plan_tiles(uint32_t count, uint32_t width, uint32_t height, uint32_t states,
                      uint32_t largest_side) {
    if (states == 2) {
        // A tile's rule is one texel of a texture laid out like the tiles.
        TileLayout packed =
            arrange(count, words_per_row(width), packed_texel_rows(height), largest_side, count);
        packed.packed = true;
        if (packed.per_texture > 0)
            return packed;
    }
    const uint64_t table_texels = ceil_div(table_size(states), kRuleEntriesPerTexel);
    // The table texture is kRuleTextureWidth texels wide and at most largest_side rows.
    const uint64_t table_capacity =
        static_cast<uint64_t>(kRuleTextureWidth) * largest_side / table_texels;
    TileLayout layout = arrange(count, bordered(width), row_blocks_for(states).texel_rows(height),
                                largest_side, table_capacity);
    layout.table_entries = static_cast<uint32_t>(table_texels * kRuleEntriesPerTexel);
    return layout;
}

std::unique_ptr<BatchTiles> make_tiles(const SharedResources &shared, const TileLayout &layout,
                                       uint32_t count, uint32_t width, uint32_t height,
                                       uint32_t states, const uint8_t *rules,
                                       const uint8_t *cells) {
    if (layout.packed)
        return std::make_unique<PackedBatch>(shared, layout, count, width, height, rules, cells);
    return std::make_unique<TiledBatch>(shared, layout, count, width, height, states, rules,
                                        cells);
}

TiledBatch::TiledBatch(const SharedResources &shared, const TileLayout &layout, uint32_t count,
                       uint32_t width, uint32_t height, uint32_t states, const uint8_t *rules,
                       const uint8_t *cells)
    : shared_(shared),
      layout_(layout),
      width_(width),
      height_(height),
      states_count_(states),
      blocks_(row_blocks_for(states)),
      rows_(blocks_.texel_rows(height)),
      tile_width_(bordered(width)) {
    const size_t entries = static_cast<size_t>(states) * max_index(states);
    const size_t cells_per_tile = static_cast<size_t>(width) * height;
    const size_t texture_width = static_cast<size_t>(layout.across) * tile_width_;
    for (uint32_t first = 0; first < count; first += layout.per_texture) {
        const uint32_t tiles = std::min(layout.per_texture, count - first);
        const uint32_t down = static_cast<uint32_t>(ceil_div(tiles, layout.across));
        const size_t texture_height = static_cast<size_t>(down) * rows_;

        const CellVector entries_of_tiles =
            tile_tables(rules + first * entries, tiles, states, layout.table_entries);
        gl::Texture tables = gl::nibble_texture(entries_of_tiles.data(), entries_of_tiles.size());

        std::vector<uint8_t> texels(texture_width * texture_height * kChannelsPerTexel, 0);
        for (uint32_t t = 0; t < tiles; ++t) {
            const size_t x0 = (t % layout.across) * tile_width_;
            const size_t y0 = (t / layout.across) * rows_;
            pack_tile(cells + (first + t) * cells_per_tile,
                      &texels[(y0 * texture_width + x0) * kChannelsPerTexel], texture_width);
        }
        const auto w = static_cast<uint32_t>(texture_width);
        const auto h = static_cast<uint32_t>(texture_height);
        sheets_.push_back(Sheet{tiles, down, std::move(tables),
                                PingPong(gl::four_channel_texture(texels.data(), w, h),
                                         gl::four_channel_texture(nullptr, w, h))});
    }
}

void TiledBatch::pack_tile(const uint8_t *grid, uint8_t *texels, size_t texture_width) const {
    // Texel (x, y) of a tile, borders included, holds torus texel (x - 1, y),
    // taken across the edge on a border.
    for (uint32_t row = 0; row < rows_; ++row) {
        for (uint32_t tx = 0; tx < tile_width_; ++tx) {
            const uint32_t x = tx == 0 ? width_ - 1 : (tx > width_ ? 0 : tx - 1);
            uint8_t *texel = &texels[(row * texture_width + tx) * kChannelsPerTexel];
            for (uint32_t r = 0; r < blocks_.rows_per_texel(); ++r) {
                const uint32_t y = row * blocks_.rows_per_texel() + r;
                if (y < height_)
                    blocks_.set_row(texel, r, grid[static_cast<size_t>(y) * width_ + x]);
            }
        }
    }
}

void TiledBatch::write(uint32_t tile, const uint8_t *cells) {
    const Sheet &sheet = sheets_[tile / layout_.per_texture];
    const uint32_t t = tile % layout_.per_texture;
    std::vector<uint8_t> texels(static_cast<size_t>(tile_width_) * rows_ * kChannelsPerTexel, 0);
    pack_tile(cells, texels.data(), tile_width_);
    glBindTexture(GL_TEXTURE_2D, sheet.texels.current());
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>((t % layout_.across) * tile_width_),
                    static_cast<GLint>((t / layout_.across) * rows_),
                    static_cast<GLsizei>(tile_width_), static_cast<GLsizei>(rows_),
                    GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, texels.data());
}

void TiledBatch::step(uint64_t generations) {
    if (generations == 0)
        return;
    const gl::Program &program = shared_.row_block_program(states_count_, /*tiled=*/true);
    program.use();
    program.set_int("lastTexelRow", static_cast<GLint>(rows_ - 1));
    program.set_int("lastRows", static_cast<GLint>(blocks_.last_rows(height_)));
    program.set_ivec2("tileSize", static_cast<GLint>(tile_width_),
                      static_cast<GLint>(rows_));
    program.set_int("tilesAcross", static_cast<GLint>(layout_.across));
    program.set_uint("tableEntries", layout_.table_entries);
    const uint32_t texture_width = layout_.across * tile_width_;
    for (Sheet &sheet : sheets_) {
        const uint32_t texture_height = sheet.down * rows_;
        program.set_int("tileCount", static_cast<GLint>(sheet.tiles));
        program.set_vec2("texelSize", 1.0f / static_cast<float>(texture_width),
                         1.0f / static_cast<float>(texture_height));
        // The program reads one of the two, by its state count.
        use_tables(program, sheet.tables.get(), sheet.tables.get());
        glViewport(0, 0, static_cast<GLsizei>(texture_width), static_cast<GLsizei>(texture_height));
        sheet.texels.run(generations, shared_);
    }
}

void TiledBatch::read(uint8_t *cells) const {
    const size_t cells_per_tile = static_cast<size_t>(width_) * height_;
    const size_t texture_width = static_cast<size_t>(layout_.across) * tile_width_;
    size_t first = 0;
    for (const Sheet &sheet : sheets_) {
        const std::vector<uint8_t> texels =
            gl::read_back_bytes(sheet.texels.current(), static_cast<uint32_t>(texture_width),
                                sheet.down * rows_);
        for (uint32_t t = 0; t < sheet.tiles; ++t) {
            uint8_t *grid = cells + (first + t) * cells_per_tile;
            const size_t x0 = (t % layout_.across) * tile_width_ + 1;
            const size_t y0 = (t / layout_.across) * rows_;
            for (uint32_t j = 0; j < rows_; ++j)
                unpack_texel_row(blocks_, &texels[((y0 + j) * texture_width + x0) * kChannelsPerTexel],
                                 width_, j, height_, grid);
        }
        first += sheet.tiles;
    }
}

TileSheet TiledBatch::sheet_view() const {
    TileSheet view;
    view.rows_per_channel = blocks_.rows_per_channel;
    view.states = states_count_;
    view.width = width_;
    view.height = height_;
    view.tile_texels_x = tile_width_;
    view.tile_texels_y = rows_;
    view.first_texel = 1;  // past the border column
    view.across = layout_.across;
    return view;
}

void TiledBatch::measure(unsigned measures, TileStatistics &out) const {
    const TileSheet view = sheet_view();
    for (const Sheet &sheet : sheets_) {
        const GLuint current = sheet.texels.current();
        measure_tiles(shared_, view, current, sheet.marked.against(current), sheet.tiles,
                      measures, out);
    }
}

void TiledBatch::mark() {
    const uint32_t width = layout_.across * tile_width_;
    for (Sheet &sheet : sheets_) {
        const uint32_t height = sheet.down * rows_;
        sheet.marked.take(sheet.texels.current(), width, height,
                          [&] { return gl::four_channel_texture(nullptr, width, height); });
    }
}

}  // namespace tessomat
