// How a soup of a census runs, look by look: every `step` generations its
// population and the cells far out are counted, and its grid is compared with
// those of its last looks.  It runs on a plane, but as if on a torus of
// `side` cells (first `first_side`, then twice as wide each time it outgrows
// one): the census's soups run on tori that what they leave never wraps
// round, and the plane gives the same answer.  Pure arithmetic.
#pragma once

#include <cstdint>

namespace tessomat::native {

struct SoupLimits {
    uint32_t first_side;        // the first torus's side
    uint32_t doublings;         // times a soup goes on on a torus twice as wide
    uint32_t soup_size;         // the side of the soups, for the ash's square
    uint32_t max_generations;
    uint32_t max_period;
    // As the search's other devices look (discovery/soup_limits.py gives them):
    uint32_t step;        // generations between looks
    uint32_t history;     // looks a grid is compared with
    uint32_t ash_margin;  // cells around the soup that still count as its ash
    uint32_t crowded;     // more than 1/crowded of the torus on: outgrown
    uint32_t swarm;       // more cells out of the ash: outgrown, not ships

    uint32_t last_side() const { return first_side << doublings; }
    uint32_t ash_radius() const { return soup_size / 2 + ash_margin; }
    // Beyond this distance from the centre only ships flying away may be.
    uint32_t ships_beyond(uint32_t side) const {
        const uint32_t far = side / 2 >= step + 1 ? side / 2 - step - 1 : 0;
        return far > ash_radius() ? far : ash_radius();
    }
};

}  // namespace tessomat::native
