// Where the grid sits in the window: zoom, pan and the torus wrap, as plain
// arithmetic on framebuffer pixels (origin at the lower-left corner, y up).
// Nothing here needs a GL context or a window, so it is tested on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tessomat {

// Framebuffer pixel p (continuous: the centre of pixel i is i + 0.5) shows the
// grid point origin + p * cells_per_pixel, wrapped around the grid's size.
struct ViewTransform {
    double origin_x, origin_y;
    double cells_per_pixel_x, cells_per_pixel_y;
};

// A cell of the grid; unwrapped when it comes from a pointer position, so that
// a stroke drawn across an edge stays one line.
struct Cell {
    int64_t x, y;
};

// The cell (x, y) folded onto a width x height torus.
Cell wrap(Cell cell, uint32_t width, uint32_t height);

// The cell whose hexagon holds grid point (x, y) when a hexagonal rule's
// cells are drawn as hexagons: each row half a cell right of the row below,
// so that the six neighbours the rule counts surround the cell; the centre
// of cell (c, r) is (c + 0.5 + r / 2, r + 0.5).  Unwrapped.
Cell hexagon_at(double x, double y);

// The cells of the line from `from` to `to`, both included, each one a
// neighbour (8-connected) of the one before: a quick stroke leaves no gaps.
std::vector<Cell> line_cells(Cell from, Cell to);

class View {
public:
    View(uint32_t grid_width, uint32_t grid_height);

    // The whole grid stretched over the framebuffer: the default view.
    void reset();
    bool fitted() const { return fitted_; }
    // Pixels per cell side, across and up.
    double scale_x(int framebuffer_width) const;
    double scale_y(int framebuffer_height) const;

    ViewTransform transform(int framebuffer_width, int framebuffer_height) const;
    // Whether cells are drawn (and picked by the pointer) as hexagons.
    void set_hexagonal(bool hexagonal) { hexagonal_ = hexagonal; }
    bool hexagonal() const { return hexagonal_; }
    // The unwrapped cell shown at framebuffer point (x, y).
    Cell cell_at(double x, double y, int framebuffer_width, int framebuffer_height) const;

    // `steps` zoom levels in (positive) or out (negative) around the framebuffer
    // point (x, y): the cell shown there stays there.  Levels of one pixel per
    // cell and more are whole numbers and cell edges fall on pixel edges, so
    // every cell is a square of the same size.
    void zoom(int steps, double x, double y, int framebuffer_width, int framebuffer_height);
    // Moves the picture by (dx, dy) framebuffer pixels.
    void pan_pixels(double dx, double dy, int framebuffer_width, int framebuffer_height);
    // Moves the view by whole cells: positive x shows cells further right.
    void pan_cells(int64_t dx, int64_t dy);
    // The step of one pan key press, in cells: an eighth of what is shown.
    int64_t pan_step_x(int framebuffer_width) const;
    int64_t pan_step_y(int framebuffer_height) const;

    // The zoom in words: "fit" for the default view, else "24 px/cell" or
    // "1 px/4 cells".
    std::string zoom_label() const;

    // Zoom levels in pixels per cell side, smallest first.
    static const std::vector<double> &levels();

private:
    void wrap_origin();

    uint32_t width_;
    uint32_t height_;
    bool fitted_ = true;
    bool hexagonal_ = false;
    double scale_ = 1.0;  // pixels per cell side when not fitted
    double origin_x_ = 0.0;
    double origin_y_ = 0.0;
};

}  // namespace tessomat
