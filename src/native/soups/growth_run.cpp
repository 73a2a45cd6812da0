#include "native/soups/growth_run.hpp"

#include "native/soups/tile_plane.hpp"

namespace tessomat::native {

namespace {

// A plane of this many cells a side holds a pattern that grows along a line
// for thousands of generations, and its bounding box of largest_area cells.
constexpr uint32_t kGrowthPlane = 4096;
constexpr uint32_t kEdge = 64;

}  // namespace

GrowthRun grow(const BitRule &rule, const uint8_t *cells, uint32_t rows, uint32_t cols,
               uint32_t generations, uint64_t largest_area) {
    GrowthRun run;
    TilePlane plane(rule, kGrowthPlane, kGrowthPlane);
    if (rows > kGrowthPlane / 2 || cols > kGrowthPlane / 2) {
        run.reached_edge = true;
        return run;
    }
    plane.load(cells, rows, cols, (plane.width() - cols) / 2, (plane.height() - rows) / 2);
    run.populations.reserve(generations);
    for (uint32_t g = 1; g <= generations; ++g) {
        plane.step(1);
        uint32_t x0, y0, x1, y1;
        if (!plane.bounds(x0, y0, x1, y1)) {
            run.died = true;
            return run;
        }
        if (x0 < kEdge || y0 < kEdge || x1 > plane.width() - kEdge || y1 > plane.height() - kEdge) {
            run.reached_edge = true;
            return run;
        }
        run.populations.push_back(static_cast<uint32_t>(plane.population(x0, y0, x1, y1)));
        run.area = static_cast<uint64_t>(x1 - x0) * (y1 - y0);
        if (run.area > largest_area)
            break;
    }
    return run;
}

}  // namespace tessomat::native
