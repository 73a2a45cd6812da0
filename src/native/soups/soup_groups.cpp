/*
 * Joins cells by union-find over the cells lit during a run of steps, then returns each group's
 * starting cells in one normal orientation. The starting cells are copied out before the plane is
 * stepped, as stepping changes it. A mask gathers the cells of each generation, its cells get ids,
 * and nearby ids are joined. The starting cells are then sorted into boxes by the root of their
 * id, so objects that lie apart at the start still share a group when their paths come close.
 */
#include "native/soups/soup_groups.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <tuple>

namespace tessomat::native {

namespace {

// The mask holds 64 cells of a row per word, stored column of words by column, with one column and
// one row skipped at the start: x = 70, y = 5 is bit 6 of word 2 * words_per_column() + 6.
bool bit_at(const std::vector<uint64_t> &mask, const TilePlane &plane, uint32_t x, uint32_t y) {
    const size_t at = static_cast<size_t>(x / 64 + 1) * plane.words_per_column() + y + 1;
    return (mask[at] >> (x % 64)) & 1;
}

uint32_t root(std::vector<uint32_t> &parent, uint32_t n) {
    while (parent[n] != n) {
        // Halves the path while walking it, so later lookups are shorter.
        parent[n] = parent[parent[n]];
        n = parent[n];
    }
    return n;
}

// The group's cells in orientation t (see SoupGroup).
std::vector<uint8_t> oriented(const std::vector<uint8_t> &cells, uint32_t rows, uint32_t cols,
                              uint32_t t, uint32_t &out_rows, uint32_t &out_cols) {
    out_rows = t & 4 ? cols : rows;
    out_cols = t & 4 ? rows : cols;
    std::vector<uint8_t> out(cells.size());
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            // Flips come before the transpose: in a 2 x 3 box with t = 5, the cell at row 0,
            // column 2 goes to row 2, column 1.
            const uint32_t fr = t & 1 ? rows - 1 - r : r, fc = t & 2 ? cols - 1 - c : c;
            const uint32_t orow = t & 4 ? fc : fr, ocol = t & 4 ? fr : fc;
            out[static_cast<size_t>(orow) * out_cols + ocol] = cells[static_cast<size_t>(r) * cols + c];
        }
    return out;
}

SoupGroup canonical(const std::vector<uint8_t> &cells, uint32_t rows, uint32_t cols) {
    SoupGroup best{rows, cols, 0, cells};
    for (uint32_t t = 1; t < 8; ++t) {
        SoupGroup other{0, 0, t, {}};
        other.cells = oriented(cells, rows, cols, t, other.rows, other.cols);
        // Compares rows, then columns, then cells; a tie keeps the lower t. A column of three
        // cells becomes 1 x 3 at t = 4.
        if (std::tie(other.rows, other.cols, other.cells) < std::tie(best.rows, best.cols, best.cells))
            best = std::move(other);
    }
    return best;
}

}  // namespace

std::vector<SoupGroup> settled_groups(TilePlane &plane, uint32_t max_period) {
    uint32_t x0, y0, x1, y1;
    if (!plane.bounds(x0, y0, x1, y1))
        return {};
    const uint32_t width = x1 - x0, height = y1 - y0;
    std::vector<uint8_t> now(static_cast<size_t>(width) * height);
    plane.read(x0, y0, width, height, now.data());

    // Where the cells go over a period (all of it: each is periodic).
    std::vector<uint64_t> path;
    // Taken before the first step, so that the starting cells are in the path too.
    plane.or_into(path, false);
    for (uint32_t g = 0; g < max_period; ++g) {
        plane.step(1);
        plane.or_into(path, false);
    }
    plane.or_into(path, true);
    uint32_t px0, py0, px1, py1;
    plane.bounds(px0, py0, px1, py1);
    // The box must also cover the starting cells, or the unsigned offsets into `id` below would
    // wrap.
    px0 = std::min(px0, x0), py0 = std::min(py0, y0);
    px1 = std::max(px1, x1), py1 = std::max(py1, y1);
    // The path's cells, joined with those within two cells.
    const uint32_t pw = px1 - px0 + 4, ph = py1 - py0 + 4;  // two cells of room each side
    std::vector<int32_t> id(static_cast<size_t>(pw) * ph, -1);
    std::vector<uint32_t> parent;
    for (uint32_t y = py0; y < py1; ++y)
        for (uint32_t x = px0; x < px1; ++x)
            if (bit_at(path, plane, x, y)) {
                id[static_cast<size_t>(y - py0 + 2) * pw + (x - px0 + 2)] =
                    static_cast<int32_t>(parent.size());
                parent.push_back(static_cast<uint32_t>(parent.size()));
            }
    for (uint32_t y = 2; y < ph - 2; ++y)
        for (uint32_t x = 2; x < pw - 2; ++x) {
            const int32_t here = id[static_cast<size_t>(y) * pw + x];
            if (here < 0)
                continue;
            for (int dy = 0; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    // Looks only ahead in row order, at 12 neighbours, so each pair is met once.
                    if (dy == 0 && dx <= 0)
                        continue;
                    const int32_t there = id[static_cast<size_t>(y + dy) * pw + (x + dx)];
                    if (there < 0)
                        continue;
                    const uint32_t a = root(parent, here), b = root(parent, there);
                    // The smaller root wins, so parents never point to a higher id and no cycle
                    // can form.
                    if (a != b)
                        parent[std::max(a, b)] = std::min(a, b);
                }
        }
    // Each group's live cells now, by the group's root.
    struct Box {
        // Starts inside out, so the first cell sets all sides; x1 and y1 are exclusive.
        uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    };
    std::vector<int32_t> group_of(parent.size(), -1);
    std::vector<Box> boxes;
    std::vector<int32_t> cell_group(now.size(), -1);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            if (now[static_cast<size_t>(y) * width + x] == 0)
                continue;
            const int32_t cell = id[static_cast<size_t>(y + y0 - py0 + 2) * pw + (x + x0 - px0 + 2)];
            // Needs an id of 0 or more: -1 would be cast to an index far outside `parent`.
            const uint32_t r = root(parent, static_cast<uint32_t>(cell));
            if (group_of[r] < 0) {
                group_of[r] = static_cast<int32_t>(boxes.size());
                boxes.emplace_back();
            }
            Box &box = boxes[group_of[r]];
            box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x + 1), box.y1 = std::max(box.y1, y + 1);
            cell_group[static_cast<size_t>(y) * width + x] = group_of[r];
        }
    std::vector<SoupGroup> groups;
    groups.reserve(boxes.size());
    for (size_t g = 0; g < boxes.size(); ++g) {
        const Box &box = boxes[g];
        const uint32_t rows = box.y1 - box.y0, cols = box.x1 - box.x0;
        std::vector<uint8_t> cells(static_cast<size_t>(rows) * cols, 0);
        for (uint32_t y = box.y0; y < box.y1; ++y)
            for (uint32_t x = box.x0; x < box.x1; ++x) {
                const size_t at = static_cast<size_t>(y) * width + x;
                // Boxes of different groups may overlap; another group's cells stay 0 here.
                if (cell_group[at] == static_cast<int32_t>(g))
                    cells[static_cast<size_t>(y - box.y0) * cols + (x - box.x0)] = now[at];
            }
        groups.push_back(canonical(cells, rows, cols));
    }
    return groups;
}

}  // namespace tessomat::native
