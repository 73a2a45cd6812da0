/*
 * Finds groups of live cells on a torus that lie away from its centre and apart from everything
 * nearer. Clusters with a cell farther out than `beyond` start a worklist, which grows as the
 * surroundings of each far cluster are scanned. Far clusters near each other are then joined, and
 * a group is reported if it reaches beyond, has no neighbour that comes within `radius` and, where
 * an earlier grid is given, differs from it. A cluster's index in `clusters` is its key in
 * `owner`, `near` and `parent` too.
 */
#include "native/soups/escapes.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace tessomat::native {

namespace {

struct Torus {
    const uint8_t *grid;
    uint32_t width, height;
    int32_t cx, cy;

    // The remainder of a negative x is negative, hence the added width: for width 100, x = -1
    // gives -1, then 99.
    uint32_t wrap_x(int64_t x) const { return static_cast<uint32_t>(((x % width) + width) % width); }
    uint32_t wrap_y(int64_t y) const { return static_cast<uint32_t>(((y % height) + height) % height); }
    size_t at(int64_t x, int64_t y) const { return static_cast<size_t>(wrap_y(y)) * width + wrap_x(x); }
    // Any nonzero state counts as live here, not just state 1.
    bool live(int64_t x, int64_t y) const { return grid[at(x, y)] != 0; }
    // The larger of a cell's column's and row's distance from the centre.
    uint32_t distance(int64_t x, int64_t y) const {
        // Coordinates are wrapped before measuring: with width 100 and cx 50, x = -1 is column 99,
        // at distance 49.
        return static_cast<uint32_t>(std::max(std::abs(static_cast<int32_t>(wrap_x(x)) - cx),
                                              std::abs(static_cast<int32_t>(wrap_y(y)) - cy)));
    }
};

using Cell = std::pair<int64_t, int64_t>;  // unwrapped (x, y)

// The 8-connected cluster of a live cell, as unwrapped positions; its cells
// are marked in `flooded`.
std::vector<Cell> flood(const Torus &torus, int64_t x0, int64_t y0, std::vector<uint8_t> &flooded) {
    std::vector<Cell> stack{{x0, y0}}, cluster;
    flooded[torus.at(x0, y0)] = 1;
    while (!stack.empty()) {
        const Cell cell = stack.back();
        stack.pop_back();
        cluster.push_back(cell);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (!dx && !dy)
                    continue;
                // Positions stay unwrapped so that a cluster crossing an edge keeps adjoining
                // coordinates; only the lookups wrap.
                const int64_t nx = cell.first + dx, ny = cell.second + dy;
                const size_t here = torus.at(nx, ny);
                if (torus.grid[here] && !flooded[here]) {
                    // Marked when pushed, not when popped, so that a cell reached from several
                    // neighbours is stacked once and a cluster that circles the torus still ends.
                    flooded[here] = 1;
                    stack.push_back({nx, ny});
                }
            }
    }
    return cluster;
}

}  // namespace

std::vector<EscapeGroup> escape_groups(const uint8_t *grid, const uint8_t *before, uint32_t width,
                                       uint32_t height, uint32_t radius, uint32_t beyond,
                                       uint32_t gap) {
    const Torus torus{grid, width, height, static_cast<int32_t>(width / 2),
                      static_cast<int32_t>(height / 2)};
    std::vector<uint8_t> flooded(static_cast<size_t>(width) * height, 0);
    std::vector<int32_t> owner(flooded.size(), -1);
    std::vector<std::vector<Cell>> clusters;
    auto discover = [&](int64_t x, int64_t y) {
        if (flooded[torus.at(x, y)])
            return;
        std::vector<Cell> cluster = flood(torus, x, y, flooded);
        // The size before the push is the index the new cluster is about to get.
        for (const Cell &cell : cluster)
            owner[torus.at(cell.first, cell.second)] = static_cast<int32_t>(clusters.size());
        clusters.push_back(std::move(cluster));
    };
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (grid[static_cast<size_t>(y) * width + x] && torus.distance(x, y) > beyond)
                discover(x, y);
    const size_t first = clusters.size();  // the clusters reaching beyond
    std::vector<size_t> far;
    std::map<size_t, std::set<size_t>> near;
    for (size_t n = 0; n < clusters.size(); ++n) {  // grows as neighbours are found
        uint32_t nearest = UINT32_MAX;
        // The bounds are copied into locals because discover, called below, may grow `clusters`
        // and move its elements.
        int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
        for (const Cell &cell : clusters[n]) {
            nearest = std::min(nearest, torus.distance(cell.first, cell.second));
            x0 = std::min(x0, cell.first), x1 = std::max(x1, cell.first);
            y0 = std::min(y0, cell.second), y1 = std::max(y1, cell.second);
        }
        // One cell within `radius` rules out the whole cluster. It never enters `far`, so it has
        // no key in `parent`, which is how it is recognised later.
        if (nearest <= radius)
            continue;
        far.push_back(n);
        // Row by row through the window around it, as the torus wraps.
        std::set<size_t> around;
        for (int64_t y = y0 - gap; y <= y1 + static_cast<int64_t>(gap); ++y)
            for (int64_t x = x0 - gap; x <= x1 + static_cast<int64_t>(gap); ++x)
                if (torus.live(x, y) && !flooded[torus.at(x, y)])
                    discover(torus.wrap_x(x), torus.wrap_y(y));
        for (int64_t y = y0 - gap; y <= y1 + static_cast<int64_t>(gap); ++y)
            for (int64_t x = x0 - gap; x <= x1 + static_cast<int64_t>(gap); ++x) {
                // The pass above gave every live cell in the window an owner, so -1 here means an
                // empty cell.
                const int32_t who = owner[torus.at(x, y)];
                if (who >= 0 && static_cast<size_t>(who) != n)
                    around.insert(static_cast<size_t>(who));
            }
        near[n] = std::move(around);
    }
    std::map<size_t, size_t> parent;
    for (size_t n : far)
        parent[n] = n;
    // Call this only for far clusters: indexing `parent` with another number would insert it and
    // spoil the count tests that tell far clusters from the rest.
    auto root = [&](size_t n) {
        while (parent[n] != n)
            n = parent[n];
        return n;
    };
    // Nearness can be one-sided, as each window is drawn around its own cluster's bounds; a link
    // from either side joins the two.
    for (size_t n : far)
        for (size_t m : near[n])
            if (parent.count(m) && root(m) != root(n))
                parent[root(m)] = root(n);
    // `order` keeps the roots as first met, so groups come out in order of discovery rather than
    // of root number.
    std::map<size_t, std::vector<size_t>> groups;  // by root, members in order
    std::vector<size_t> order;
    for (size_t n : far) {
        const size_t r = root(n);
        if (!groups.count(r))
            order.push_back(r);
        groups[r].push_back(n);
    }
    std::vector<EscapeGroup> found;
    for (size_t r : order) {
        const std::vector<size_t> &members = groups[r];
        // If `first` is 2, a group of clusters 2 and 3 fails `reaches`, while one of 1 and 3
        // passes. A single near cluster that is not far makes `clear` false for the whole group.
        bool reaches = false, clear = true;
        for (size_t n : members) {
            reaches |= n < first;
            for (size_t m : near[n])
                clear &= parent.count(m) != 0;
        }
        if (!reaches || !clear)
            continue;  // nothing of it reaches beyond, or the ash is within reach
        EscapeGroup group;
        int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
        for (size_t n : members)
            for (const Cell &cell : clusters[n]) {
                x0 = std::min(x0, cell.first), x1 = std::max(x1, cell.first);
                y0 = std::min(y0, cell.second), y1 = std::max(y1, cell.second);
            }
        if (before != nullptr) {
            bool same = true;
            // The margin of one cell also catches changes just outside the bounds. Any pattern
            // that looks the same in both grids is dropped, whatever it did in between.
            for (int64_t y = y0 - 1; y <= y1 + 1 && same; ++y)
                for (int64_t x = x0 - 1; x <= x1 + 1 && same; ++x)
                    same = grid[torus.at(x, y)] == before[torus.at(x, y)];
            if (same)
                continue;  // it stands still: no ship
        }
        group.left = static_cast<int32_t>(x0), group.top = static_cast<int32_t>(y0);
        group.cols = static_cast<uint32_t>(x1 - x0 + 1), group.rows = static_cast<uint32_t>(y1 - y0 + 1);
        // Cells of the box that belong to no member stay 0, even where the grid is live.
        group.cells.assign(static_cast<size_t>(group.rows) * group.cols, 0);
        for (size_t n : members)
            for (const Cell &cell : clusters[n]) {
                const size_t place = torus.at(cell.first, cell.second);
                group.cells[static_cast<size_t>(cell.second - y0) * group.cols + (cell.first - x0)] =
                    grid[place];
                // Torus indices follow the order of the flood, not the row order of `cells`.
                group.where.push_back(static_cast<uint32_t>(place));
            }
        found.push_back(std::move(group));
    }
    return found;
}

}  // namespace tessomat::native
