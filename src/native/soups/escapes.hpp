// The groups of cells of a soup's torus that may be spaceships flying out of
// its ash: clusters that lie beyond `radius` cells of the centre (one of
// them beyond `beyond`), joined with those within `gap` cells of them, clear
// of everything nearer the centre, and not standing still since the look
// before.  Whether a group is such ships is for the caller to work out (it
// runs it alone); this finds them, where the caller would cut up the whole
// torus.  Pure arithmetic on a torus of states, row-major.
#pragma once

#include <cstdint>
#include <vector>

namespace tessomat::native {

struct EscapeGroup {
    // The group's cells in its box (unwrapped positions: a group crossing an
    // edge of the torus keeps going past it), the box's left and top.
    int32_t left = 0, top = 0;
    uint32_t rows = 0, cols = 0;
    std::vector<uint8_t> cells;
    std::vector<uint32_t> where;  // its cells' places on the torus, y * width + x
};

std::vector<EscapeGroup> escape_groups(const uint8_t *grid, const uint8_t *before, uint32_t width,
                                       uint32_t height, uint32_t radius, uint32_t beyond,
                                       uint32_t gap = 3);

}  // namespace tessomat::native
