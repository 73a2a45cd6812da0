#include "window/view.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tessomat {

namespace {

int64_t floor_to_int(double value) {
    return static_cast<int64_t>(std::floor(value));
}

int64_t wrap_index(int64_t value, uint32_t size) {
    const int64_t n = static_cast<int64_t>(size);
    const int64_t r = value % n;
    return r < 0 ? r + n : r;
}

// The origin that keeps cell `cell` under framebuffer point p after zooming to
// `scale`, given the grid point `point` that p showed before.  At one pixel
// per cell and more the origin is a whole number of pixels (in cells: a
// multiple of 1 / scale), so that cell edges fall on pixel edges; the pixel
// holding p then samples its centre, which the snap keeps inside `cell`.
double zoomed_origin(double point, double p, double scale) {
    if (scale < 1.0)
        return point - p / scale;
    const double pixel = std::floor(p);
    const int64_t cell = floor_to_int(point);
    const int64_t per_cell = static_cast<int64_t>(scale);
    const int64_t first = cell * per_cell;
    // Slot m of the cell row (m / scale .. (m + 1) / scale) is the one whose
    // centre comes nearest to `point`.
    const int64_t slot = std::clamp<int64_t>(floor_to_int(point * scale), first,
                                             first + per_cell - 1);
    return (static_cast<double>(slot) - pixel) / scale;
}

}  // namespace

Cell hexagon_at(double x, double y) {
    // Axial coordinates of regular hexagons, point up, once the rows are
    // moved sqrt(3) / 2 apart; rounded to the nearest hexagon through cube
    // coordinates (q + r + s = 0), fixing the one that moved most.
    const double r = y - 0.5;
    const double q = x - 0.5 - r / 2;
    const double s = -q - r;
    double rq = std::round(q), rr = std::round(r);
    const double rs = std::round(s);
    const double dq = std::fabs(rq - q), dr = std::fabs(rr - r), ds = std::fabs(rs - s);
    if (dq > dr && dq > ds)
        rq = -rr - rs;
    else if (dr > ds)
        rr = -rq - rs;
    return {static_cast<int64_t>(rq), static_cast<int64_t>(rr)};
}

Cell wrap(Cell cell, uint32_t width, uint32_t height) {
    return {wrap_index(cell.x, width), wrap_index(cell.y, height)};
}

std::vector<Cell> line_cells(Cell from, Cell to) {
    const int64_t dx = to.x - from.x;
    const int64_t dy = to.y - from.y;
    const int64_t steps = std::max(std::llabs(dx), std::llabs(dy));
    std::vector<Cell> cells;
    cells.reserve(static_cast<size_t>(steps) + 1);
    for (int64_t i = 0; i <= steps; ++i) {
        if (steps == 0) {
            cells.push_back(from);
            break;
        }
        // Rounded to nearest, halves away from `from`: exact and symmetric.
        const auto along = [&](int64_t start, int64_t delta) {
            const int64_t twice = 2 * delta * i + (delta >= 0 ? steps : -steps);
            return start + (twice >= 0 ? twice / (2 * steps) : -((-twice) / (2 * steps)));
        };
        cells.push_back({along(from.x, dx), along(from.y, dy)});
    }
    return cells;
}

View::View(uint32_t grid_width, uint32_t grid_height)
    : width_(grid_width), height_(grid_height) {}

const std::vector<double> &View::levels() {
    // Below one pixel per cell halves; from there on whole numbers, doubling
    // with a step of one and a half in between.
    static const std::vector<double> table = [] {
        std::vector<double> out;
        for (int k = 6; k >= 1; --k)
            out.push_back(1.0 / static_cast<double>(1 << k));
        for (int p = 1; p <= 256; p *= 2) {
            out.push_back(p);
            if (p >= 2 && p < 256)
                out.push_back(p + p / 2);
        }
        return out;
    }();
    return table;
}

void View::reset() {
    fitted_ = true;
    origin_x_ = origin_y_ = 0.0;
}

double View::scale_x(int framebuffer_width) const {
    return fitted_ ? static_cast<double>(framebuffer_width) / width_ : scale_;
}

double View::scale_y(int framebuffer_height) const {
    return fitted_ ? static_cast<double>(framebuffer_height) / height_ : scale_;
}

ViewTransform View::transform(int framebuffer_width, int framebuffer_height) const {
    return {origin_x_, origin_y_, 1.0 / scale_x(framebuffer_width),
            1.0 / scale_y(framebuffer_height)};
}

Cell View::cell_at(double x, double y, int framebuffer_width, int framebuffer_height) const {
    const double px = origin_x_ + x / scale_x(framebuffer_width);
    const double py = origin_y_ + y / scale_y(framebuffer_height);
    if (hexagonal_)
        return hexagon_at(px, py);
    return {floor_to_int(px), floor_to_int(py)};
}

std::string View::zoom_label() const {
    if (fitted_)
        return "fit";
    if (scale_ >= 1.0)
        return std::to_string(std::lround(scale_)) + " px/cell";
    return "1 px/" + std::to_string(std::lround(1.0 / scale_)) + " cells";
}

void View::zoom(int steps, double x, double y, int framebuffer_width, int framebuffer_height) {
    if (steps == 0)
        return;
    const std::vector<double> &table = levels();
    const double sx = scale_x(framebuffer_width);
    const double sy = scale_y(framebuffer_height);
    size_t level = 0;
    if (fitted_) {
        // The first step from the stretched view goes to the next level past
        // its smaller scale, in the direction asked.
        const double base = std::min(sx, sy);
        if (steps > 0) {
            level = table.size() - 1;
            for (size_t i = 0; i < table.size(); ++i)
                if (table[i] > base * (1.0 + 1e-9)) {
                    level = i;
                    break;
                }
            --steps;
        } else {
            level = 0;
            for (size_t i = table.size(); i-- > 0;)
                if (table[i] < base * (1.0 - 1e-9)) {
                    level = i;
                    break;
                }
            ++steps;
        }
    } else {
        level = static_cast<size_t>(std::lower_bound(table.begin(), table.end(), scale_ * (1.0 - 1e-9)) -
                                    table.begin());
    }
    const int64_t wanted = static_cast<int64_t>(level) + steps;
    const double scale =
        table[static_cast<size_t>(std::clamp<int64_t>(wanted, 0, static_cast<int64_t>(table.size()) - 1))];
    const double point_x = origin_x_ + x / sx;
    const double point_y = origin_y_ + y / sy;
    origin_x_ = zoomed_origin(point_x, x, scale);
    origin_y_ = zoomed_origin(point_y, y, scale);
    scale_ = scale;
    fitted_ = false;
    wrap_origin();
}

void View::pan_pixels(double dx, double dy, int framebuffer_width, int framebuffer_height) {
    origin_x_ -= dx / scale_x(framebuffer_width);
    origin_y_ -= dy / scale_y(framebuffer_height);
    wrap_origin();
}

void View::pan_cells(int64_t dx, int64_t dy) {
    origin_x_ += static_cast<double>(dx);
    origin_y_ += static_cast<double>(dy);
    wrap_origin();
}

int64_t View::pan_step_x(int framebuffer_width) const {
    return std::max<int64_t>(1, floor_to_int(framebuffer_width / scale_x(framebuffer_width) / 8));
}

int64_t View::pan_step_y(int framebuffer_height) const {
    return std::max<int64_t>(1, floor_to_int(framebuffer_height / scale_y(framebuffer_height) / 8));
}

void View::wrap_origin() {
    // Kept within one turn of the torus so that the GPU's single-precision
    // arithmetic sees small numbers; a whole turn changes nothing shown.
    origin_x_ -= static_cast<double>(width_) * std::floor(origin_x_ / width_);
    origin_y_ -= static_cast<double>(height_) * std::floor(origin_y_ / height_);
}

}  // namespace tessomat
