// Automata whose rule reads the 3 x 3 block around a cell (a table of 512
// entries: MAP, isotropic non-totalistic and their Generations), or counts
// the states of the von Neumann or hexagonal neighbours (a table of states x
// count vectors of 4 or 6 neighbours), as tiles of one texture, one byte per
// cell (shaders/neighbourhood_step.frag).  Each tile has its own table, so a
// batch mixes rules of one kind and state count.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/ping_pong.hpp"
#include "engine/shared.hpp"
#include "gl/gl_object.hpp"
#include "gl/program.hpp"

namespace tessomat {

// The block-index bits of a neighbourhood: the upper row of the block first,
// west to east, the upper-left cell the most significant bit.
inline constexpr uint32_t kMooreMask = 0x1efu;
inline constexpr uint32_t kVonNeumannMask = 0x0aau;
// Without the upper-right and lower-left cells.
inline constexpr uint32_t kHexagonalMask = 0x1abu;

// How the edges of each grid are joined, as Golly's bounded grids join
// them (shaders/neighbourhood_step.frag); rows counted from the upper one.
struct Topology {
    enum Kind : uint32_t {
        kTorus = 0,
        kPlane = 1,       // cells beyond the edges are state 0
        kKleinAcross = 2,  // a Klein bottle: the upper and lower edges joined reversed
        kKleinUp = 3,      // the left and right edges joined reversed
        kCross = 4,        // a cross-surface: both pairs joined reversed
        kSphere = 5,       // the upper edge joined to the left, the right to the lower
    };
    uint32_t kind = kTorus;
    // Torus: columns a cell crossing the lower edge moves right (shift_x,
    // 0 .. width - 1), or rows one crossing the right edge moves down
    // (shift_y); Klein bottle: what is added (modulo the side) to the
    // reflection of the side whose edges are joined reversed.
    uint32_t shift_x = 0;
    uint32_t shift_y = 0;
    bool plain_torus() const { return kind == kTorus && shift_x == 0 && shift_y == 0; }
};

struct NeighbourhoodRule {
    bool block = true;          // a table of the 3 x 3 block, else of neighbour counts
    uint32_t mask = kMooreMask;  // the neighbours counted (counts only)
    uint32_t states = 2;
    Topology topology;
    // Entries of one table: 512 for a block, states x count vectors otherwise.
    uint64_t entries() const;
    // Count vectors of the mask's neighbours over `states` states.
    uint32_t index_count() const;
    uint32_t neighbours() const;
};

// Where tiles go: `across` x `down` tiles of width x height cells in one
// texture, and each table in `table_rows` rows of `table_width` (2^table_shift)
// entries.
struct NeighbourhoodLayout {
    uint32_t across = 0;
    uint32_t down = 0;
    uint32_t table_width = 0;
    uint32_t table_shift = 0;
    uint32_t table_rows = 0;
};

// The layout of `count` tiles in textures of at most `largest_side` a side;
// across is 0 when they do not fit in one.
NeighbourhoodLayout plan_neighbourhood_tiles(const NeighbourhoodRule &rule, uint32_t count,
                                             uint32_t width, uint32_t height,
                                             uint32_t largest_side);

// The grids of a batch on the GPU, however they are held.
class NeighbourhoodGrids {
public:
    virtual ~NeighbourhoodGrids() = default;
    virtual void step(uint64_t generations) = 0;
    // The current grids, as the constructor takes them.
    virtual void read(uint8_t *cells) const = 0;
    // Replaces tile `tile`'s grid with `cells` (width x height, row 0 first).
    virtual void write(uint32_t tile, const uint8_t *cells) = 0;
    // Sets cell (x, y) of tile `tile`, inside it, to `state`, a state of the rule.
    virtual void paint(uint32_t tile, uint32_t x, uint32_t y, uint8_t state) = 0;
    // The texture of the current grids.
    virtual GLuint current() const = 0;
};

class NeighbourhoodTiles : public NeighbourhoodGrids {
public:
    // `tables` holds `count` tables of rule.entries() entries; `cells` holds
    // `count` grids of width x height cells, row 0 first.  The context must
    // be current and the layout must fit.
    NeighbourhoodTiles(const SharedResources &shared, const NeighbourhoodRule &rule,
                       const NeighbourhoodLayout &layout, uint32_t count, uint32_t width,
                       uint32_t height, const uint8_t *tables, const uint8_t *cells);

    void step(uint64_t generations) override;
    void read(uint8_t *cells) const override;
    void write(uint32_t tile, const uint8_t *cells) override;
    void paint(uint32_t tile, uint32_t x, uint32_t y, uint8_t state) override;
    GLuint current() const override { return grids_.current(); }

private:
    // Grids into the texels of a texture of the layout, and back.
    std::vector<uint8_t> texels_of(const uint8_t *cells) const;

    const SharedResources &shared_;
    NeighbourhoodRule rule_;
    NeighbourhoodLayout layout_;
    uint32_t count_, width_, height_;
    gl::Program program_;
    gl::Texture tables_;
    PingPong grids_;
};

}  // namespace tessomat
