// Many automata of one grid size and one state count on the GPU at once: each
// is a tile of a large texture and wraps around on its own torus.  Two-state
// tiles are bit-packed, 32 cells to a word (engine/packed_batch.hpp), when a
// tile fits a texture that way; the others (TiledBatch, here) are held several
// rows to a texel as the row-block program reads them (core/row_blocks.hpp),
// and each tile's table (its rule, or the next-state table made from it for
// the state counts whose program reads one) sits at its own offset in a table
// texture.
// One draw per texture computes a generation of all its tiles with the
// generation program's TILED variant.  Batches too large for one texture are
// split over several.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/row_blocks.hpp"
#include "engine/ping_pong.hpp"
#include "engine/shared.hpp"
#include "engine/tile_statistics.hpp"
#include "gl/gl_object.hpp"

namespace tessomat {

// How the tiles of a batch are laid out.
struct TileLayout {
    bool packed = false;         // two states, 32 cells to a word
    uint32_t across = 0;         // tiles per row of a texture
    uint32_t down = 0;           // rows of tiles in a full texture
    uint32_t per_texture = 0;    // tiles in a full texture (the last may hold fewer)
    uint32_t table_entries = 0;  // table entries per tile, padded to whole texels
};

// The layout of `count` tiles of width x height cells and `states` states in
// textures of at most `largest_side` texels a side; per_texture is 0 when not
// even one tile fits.
TileLayout plan_tiles(uint32_t count, uint32_t width, uint32_t height, uint32_t states,
                      uint32_t largest_side);

// The tiles of a batch on the GPU, however they are held.
class BatchTiles {
public:
    virtual ~BatchTiles() = default;
    // Computes `generations` generations of every tile.
    virtual void step(uint64_t generations) = 0;
    // The current grids into `cells`, as the constructor takes them.
    virtual void read(uint8_t *cells) const = 0;
    // Replaces the grid of tile `tile` (< count) with `cells`, width x height
    // cells as the constructor takes one grid; the other tiles go on as they were.
    virtual void write(uint32_t tile, const uint8_t *cells) = 0;
    // Appends the `measures` (engine/tile_statistics.hpp) of every tile to
    // `out`, counting changed cells against the grids of the last mark()
    // (none changed before the first).
    virtual void measure(unsigned measures, TileStatistics &out) const = 0;
    // Keeps a copy of the current grids for measure() to compare with.
    virtual void mark() = 0;
    virtual size_t textures() const = 0;
};

// The tiles of `layout` (see TiledBatch's constructor for the arguments).
std::unique_ptr<BatchTiles> make_tiles(const SharedResources &shared, const TileLayout &layout,
                                       uint32_t count, uint32_t width, uint32_t height,
                                       uint32_t states, const uint8_t *rules,
                                       const uint8_t *cells);

class TiledBatch : public BatchTiles {
public:
    // `rules` holds `count` tables of states x max_index(states) entries, one
    // after the other; `cells` holds `count` grids of width x height cells,
    // row 0 first.  The context must be current, and the layout must fit.
    TiledBatch(const SharedResources &shared, const TileLayout &layout, uint32_t count,
               uint32_t width, uint32_t height, uint32_t states, const uint8_t *rules,
               const uint8_t *cells);

    void step(uint64_t generations) override;
    void read(uint8_t *cells) const override;
    void write(uint32_t tile, const uint8_t *cells) override;
    void measure(unsigned measures, TileStatistics &out) const override;
    void mark() override;
    size_t textures() const override { return sheets_.size(); }

private:
    struct Sheet {
        uint32_t tiles;
        uint32_t down;
        gl::Texture tables;
        PingPong texels;
        MarkedGrids marked;
    };

    TileSheet sheet_view() const;

    // One grid's texels, borders included, into `texels`, a texture
    // `texture_width` texels wide at the tile's top-left texel.
    void pack_tile(const uint8_t *grid, uint8_t *texels, size_t texture_width) const;

    const SharedResources &shared_;
    TileLayout layout_;
    uint32_t width_;
    uint32_t height_;
    uint32_t states_count_;
    RowBlocks blocks_;
    uint32_t rows_;         // texel rows of a torus
    uint32_t tile_width_;   // texels of a tile across, the border included
    std::vector<Sheet> sheets_;
};

}  // namespace tessomat
