// Statistics of the tiles of a batch, computed on the GPU
// (shaders/tile_stats.frag) and read back in place of the grids: per row of
// every grid a hash and its non-zero cells, per column its non-zero cells
// (the profiles), and per grid the cells in each state and those changed
// since a marked generation (the counts).  A sweep needs the profiles at
// every generation of its period window and the counts at its checkpoints,
// and they are a few numbers per row where a grid is a byte per cell.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/shared.hpp"
#include "gl/gl.hpp"
#include "gl/gl_object.hpp"

namespace tessomat {

// What measure_tiles measures: a combination of these.
enum TileMeasures : unsigned { kProfiles = 1, kCounts = 2 };

// Values of a row in TileStatistics::rows.
inline constexpr uint32_t kRowValues = 3;  // hash a, hash b, non-zero cells

struct TileStatistics {
    std::vector<uint32_t> rows;     // kProfiles, per tile and row (row 0 first): kRowValues values
    std::vector<uint32_t> columns;  // kProfiles, per tile and column: non-zero cells
    std::vector<uint64_t> census;   // kCounts, per tile: the cells in each of its states
    std::vector<uint64_t> changed;  // kCounts, per tile: cells that differ from the marked grid
};

// Where the grids of a texture of tiles are, and how they are held.
struct TileSheet {
    bool packed = false;            // 32 cells to a word, four rows to a texel
    uint32_t rows_per_channel = 1;  // of row blocks
    uint32_t states = 2;
    uint32_t width = 0;             // cells of a grid across
    uint32_t height = 0;            // and down
    uint32_t tile_texels_x = 0;     // texels of a tile across, borders included
    uint32_t tile_texels_y = 0;     // and down
    uint32_t first_texel = 0;       // texel column of a tile's cell 0
    uint32_t across = 0;            // tiles per row of the texture

    uint32_t rows_per_texel() const { return packed ? 4 : 4 * rows_per_channel; }
};

// Measures `tiles` tiles of `sheet` whose grids are in `cells`, counting
// changed cells against `previous` (the same texture: none changed), and
// appends the `measures` asked for to `out`.  The context must be current.
void measure_tiles(const SharedResources &shared, const TileSheet &sheet, GLuint cells,
                   GLuint previous, uint32_t tiles, unsigned measures, TileStatistics &out);

// Copies the texels of `from` to `to`, both `width` x `height` texels of one
// integer format.
void copy_texels(GLuint from, GLuint to, uint32_t width, uint32_t height);

// A copy of a texture of grids, taken at a mark, for statistics to count
// changed cells against.
class MarkedGrids {
public:
    // What changes of `current` are counted against: the copy, or before the
    // first mark `current` itself (nothing changed).
    GLuint against(GLuint current) const { return copy_.get() ? copy_.get() : current; }
    // Copies `current`, `width` x `height` texels, into the texture `make()`
    // makes at the first mark.
    template <typename Make>
    void take(GLuint current, uint32_t width, uint32_t height, Make make) {
        if (!copy_.get())
            copy_ = make();
        copy_texels(current, copy_.get(), width, height);
    }

private:
    gl::Texture copy_;
};

}  // namespace tessomat
