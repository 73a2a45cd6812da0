// A pattern run alone on the plane to see how it grows: its population at
// each generation, until it dies out, its bounding box outgrows
// `largest_area` cells, or `generations` have run.
#pragma once

#include <cstdint>
#include <vector>

#include "native/kernels/bit_rule.hpp"

namespace tessomat::native {

struct GrowthRun {
    std::vector<uint32_t> populations;  // after generation 1, 2, ...
    uint64_t area = 0;                  // of the bounding box at the last one
    bool died = false;
    bool reached_edge = false;          // the plane was too small: nothing is known
};

GrowthRun grow(const BitRule &rule, const uint8_t *cells, uint32_t rows, uint32_t cols,
               uint32_t generations, uint64_t largest_area);

}  // namespace tessomat::native
