/*
 * Computes a batch of automata as tiles of one byte-per-cell texture, with their tables stacked in
 * a second one. The planner sizes both textures, and the constructor fills them by that layout.
 * step() then draws whole sheets, so all tiles advance together, while read(), write() and paint()
 * find a tile from its number by the same arithmetic: column t % across, row t / across.
 */
#include "engine/neighbourhood_tiles.hpp"

#include <algorithm>
#include <cstring>

#include "ranking/neighbourhood.hpp"
#include "tessomat_shaders.hpp"

namespace tessomat {

namespace {

// Entries of a table row, a power of two: wide enough that the largest table
// (14 states over 6 neighbours, 379,848 entries) takes a few hundred rows.
constexpr uint32_t kTableShift = 11;

gl::Texture byte_texture(uint32_t width, uint32_t height, const uint8_t *data) {
    GLuint name = 0;
    glGenTextures(1, &name);
    gl::Texture texture(name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Rows are tightly packed bytes; under GL's default alignment of 4, a row 10 texels wide would
    // be read as 12 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8UI, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, data);
    // Integer textures cannot be filtered, and the default minifying filter expects mipmaps, so
    // without these the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

std::string defines_of(const NeighbourhoodRule &rule) {
    return std::string("#define BLOCK_RULE ") + (rule.block ? "1" : "0") + "\n";
}

}  // namespace

uint32_t NeighbourhoodRule::neighbours() const {
    uint32_t n = 0;
    // m & (m - 1) clears the lowest set bit, so the loop runs once per neighbour: 6 times for
    // kHexagonalMask.
    for (uint32_t m = mask; m; m &= m - 1)
        ++n;
    return n;
}

uint32_t NeighbourhoodRule::index_count() const {
    // Vectors of states - 1 counts with a sum of at most n: C(states - 1 + n, n).
    const auto n = static_cast<int32_t>(neighbours());
    // With 3 states and 4 neighbours this is C(6, 4) = 15 count vectors, so entries() gives 3 * 15
    // = 45.
    return static_cast<uint32_t>(binomial(static_cast<int32_t>(states) - 1 + n, n));
}

uint64_t NeighbourhoodRule::entries() const {
    // A block table has one entry per pattern of 9 bits, 2^9 = 512, whatever the state count.
    return block ? 512u : static_cast<uint64_t>(states) * index_count();
}

NeighbourhoodLayout plan_neighbourhood_tiles(const NeighbourhoodRule &rule, uint32_t count,
                                             uint32_t width, uint32_t height,
                                             uint32_t largest_side) {
    // across stays 0 until every check has passed, so any early return reports that the tiles do
    // not fit.
    NeighbourhoodLayout layout;
    if (count == 0 || width == 0 || height == 0 || width > largest_side ||
        height > largest_side)
        return layout;
    const uint64_t entries = rule.entries();
    uint32_t shift = 0;
    // The smallest power of two that holds a table, up to 2^kTableShift: 512 entries give one row
    // of 512, 45 a row of 64, and 379,848 take 186 rows of 2048.
    while (shift < kTableShift && (uint64_t{1} << shift) < entries)
        ++shift;
    layout.table_shift = shift;
    layout.table_width = 1u << shift;
    layout.table_rows = static_cast<uint32_t>((entries + layout.table_width - 1) /
                                              layout.table_width);
    // The tables of all tiles are stacked in one texture, so their rows together are bounded by
    // its side.
    if (static_cast<uint64_t>(layout.table_rows) * count > largest_side)
        return layout;
    // As square a sheet as the count allows.
    const uint32_t most_across = largest_side / width;
    uint32_t across = 1;
    // Adds columns until the sheet is at least as wide as it is high: 10 tiles of 100 x 100 go
    // from 1 x 10 through 2 x 5 and 3 x 4 to 4 across and 3 down, leaving two places spare. The
    // products are 64-bit so that they cannot wrap.
    while (across < most_across && static_cast<uint64_t>(across) * width <
               static_cast<uint64_t>((count + across - 1) / across) * height)
        ++across;
    const uint32_t down = (count + across - 1) / across;
    if (static_cast<uint64_t>(down) * height > largest_side)
        return layout;
    layout.across = across;
    layout.down = down;
    return layout;
}

// The initializer of grids_ calls texels_of(), which reads layout_, count_, width_ and height_, so
// those members must stay declared before grids_.
NeighbourhoodTiles::NeighbourhoodTiles(const SharedResources &shared,
                                       const NeighbourhoodRule &rule,
                                       const NeighbourhoodLayout &layout, uint32_t count,
                                       uint32_t width, uint32_t height, const uint8_t *tables,
                                       const uint8_t *cells)
    : shared_(shared), rule_(rule), layout_(layout), count_(count), width_(width),
      height_(height),
      program_(shaders::quad_vertex, shaders::neighbourhood_step_fragment, defines_of(rule)),
      tables_([&] {
          const size_t row = layout.table_width;
          // Each table starts on a row of its own, table_rows after the previous one, and the rest
          // of its last row is zero.
          std::vector<uint8_t> texels(row * layout.table_rows * count, 0);
          const uint64_t entries = rule.entries();
          for (uint32_t t = 0; t < count; ++t)
              std::memcpy(texels.data() + t * row * layout.table_rows, tables + t * entries,
                          entries);
          return byte_texture(layout.table_width, layout.table_rows * count, texels.data());
      }()),
      grids_(byte_texture(layout.across * width, layout.down * height, texels_of(cells).data()),
             byte_texture(layout.across * width, layout.down * height, nullptr)) {}

// Places each grid in its tile: with 4 tiles of 100 x 100 across, tile 5 starts at texel (100,
// 100). Places beyond the last tile are filled with state 0.
std::vector<uint8_t> NeighbourhoodTiles::texels_of(const uint8_t *cells) const {
    const size_t texture_width = static_cast<size_t>(layout_.across) * width_;
    std::vector<uint8_t> texels(texture_width * layout_.down * height_, 0);
    for (uint32_t t = 0; t < count_; ++t) {
        const size_t x0 = static_cast<size_t>(t % layout_.across) * width_;
        const size_t y0 = static_cast<size_t>(t / layout_.across) * height_;
        for (uint32_t y = 0; y < height_; ++y)
            std::memcpy(texels.data() + (y0 + y) * texture_width + x0,
                        cells + (static_cast<size_t>(t) * height_ + y) * width_, width_);
    }
    return texels;
}

void NeighbourhoodTiles::step(uint64_t generations) {
    program_.use();
    program_.set_int("cells", kStatesUnit);
    program_.set_int("tables", kRuleUnit);
    program_.set_ivec2("tileSize", static_cast<GLint>(width_), static_cast<GLint>(height_));
    program_.set_int("tilesAcross", static_cast<GLint>(layout_.across));
    program_.set_int("tableShift", static_cast<GLint>(layout_.table_shift));
    program_.set_int("tableRows", static_cast<GLint>(layout_.table_rows));
    program_.set_uint("states", rule_.states);
    program_.set_uint("neighbourMask", rule_.mask);
    program_.set_uint("neighbourCount", rule_.neighbours());
    // The count-vector total has no meaning for a block table, so 0 is passed instead.
    program_.set_uint("indexCount", rule_.block ? 0u : rule_.index_count());
    program_.set_int("topology", static_cast<GLint>(rule_.topology.kind));
    program_.set_ivec2("shift", static_cast<GLint>(rule_.topology.shift_x),
                       static_cast<GLint>(rule_.topology.shift_y));
    program_.set_int("folded", rule_.topology.plain_torus() ? 0 : 1);
    bind_to_unit(kRuleUnit, tables_.get());
    // The viewport covers the full sheet, spare places included, so one draw reaches every tile.
    glViewport(0, 0, static_cast<GLsizei>(layout_.across * width_),
               static_cast<GLsizei>(layout_.down * height_));
    grids_.run(generations, shared_);
}

// The inverse of texels_of(): fetches the whole sheet, then copies each tile's rows out and skips
// the spare places. `cells` must have room for all count_ grids.
void NeighbourhoodTiles::read(uint8_t *cells) const {
    const size_t texture_width = static_cast<size_t>(layout_.across) * width_;
    std::vector<uint8_t> texels(texture_width * layout_.down * height_);
    glBindTexture(GL_TEXTURE_2D, grids_.current());
    // Without this, GL would pad each row it writes to a multiple of 4 bytes, shifting the rows
    // and overrunning the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, texels.data());
    for (uint32_t t = 0; t < count_; ++t) {
        const size_t x0 = static_cast<size_t>(t % layout_.across) * width_;
        const size_t y0 = static_cast<size_t>(t / layout_.across) * height_;
        for (uint32_t y = 0; y < height_; ++y)
            std::memcpy(cells + (static_cast<size_t>(t) * height_ + y) * width_,
                        texels.data() + (y0 + y) * texture_width + x0, width_);
    }
}

void NeighbourhoodTiles::write(uint32_t tile, const uint8_t *cells) {
    glBindTexture(GL_TEXTURE_2D, grids_.current());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only this tile's rectangle of the current texture is replaced, so the other tiles keep their
    // grids and the next step() starts from the new one.
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>((tile % layout_.across) * width_),
                    static_cast<GLint>((tile / layout_.across) * height_),
                    static_cast<GLsizei>(width_), static_cast<GLsizei>(height_),
                    GL_RED_INTEGER, GL_UNSIGNED_BYTE, cells);
}

void NeighbourhoodTiles::paint(uint32_t tile, uint32_t x, uint32_t y, uint8_t state) {
    glBindTexture(GL_TEXTURE_2D, grids_.current());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A one-texel upload at the tile's corner plus (x, y). Coordinates are not checked, so an x of
    // width_ would land in the neighbouring tile.
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>((tile % layout_.across) * width_ + x),
                    static_cast<GLint>((tile / layout_.across) * height_ + y), 1, 1,
                    GL_RED_INTEGER, GL_UNSIGNED_BYTE, &state);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // back to the GL's initial value
}

}  // namespace tessomat
