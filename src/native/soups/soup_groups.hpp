// A settled grid's cells cut into groups that cannot interact: cells whose
// paths over `max_period` generations come within two cells of each other
// are in one group.  Each group is given in the orientation whose cells come
// first, so that the same object met in any orientation is one key.
#pragma once

#include <vector>

#include "native/soups/soup_runner.hpp"
#include "native/soups/tile_plane.hpp"

namespace tessomat::native {

// The groups of `plane`'s cells (which it steps, as a scratch copy).
std::vector<SoupGroup> settled_groups(TilePlane &plane, uint32_t max_period);

}  // namespace tessomat::native
