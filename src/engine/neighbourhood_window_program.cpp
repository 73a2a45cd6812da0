/*
 * Runs one automaton in a one-tile grid object and keeps a drawn picture of it for the display.
 * The grid is built from the record by make and changed by step and paint, and display_texture
 * redraws the picture only after such a change, which shown_ remembers. Callers count rows from
 * the opposite end to the grid object, so make, read and paint each reverse y.
 */
#include "engine/neighbourhood_window_program.hpp"

#include <vector>

#include "gl/textures.hpp"

namespace tessomat {

std::unique_ptr<NeighbourhoodWindowProgram> NeighbourhoodWindowProgram::make(
    const SharedResources &shared, const NeighbourhoodRule &rule, const uint8_t *table,
    const Automata &record, uint32_t largest_side) {
    const uint32_t width = record.sim_width, height = record.sim_height;
    std::vector<uint8_t> cells;
    if (record.input_fits_grid()) {
        cells.resize(record.input.size());
        // Row y goes to row height - 1 - y: with height 3, input row 0 lands in row 2. The same
        // reversal in read gives the input back in its own order.
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                cells[(static_cast<size_t>(height) - 1 - y) * width + x] =
                    static_cast<uint8_t>(record.input[static_cast<size_t>(y) * width + x]);
    } else {
        cells = gl::random_cells(width, height, record.states);
    }
    std::unique_ptr<NeighbourhoodGrids> grids =
        make_neighbourhood_grids(shared, rule, 1, width, height, table, cells.data(),
                                 largest_side);
    if (!grids)
        return nullptr;
    return std::unique_ptr<NeighbourhoodWindowProgram>(new NeighbourhoodWindowProgram(
        shared, std::move(grids), runs_packed(rule), width, height, record.states));
}

NeighbourhoodWindowProgram::NeighbourhoodWindowProgram(const SharedResources &shared,
                                                       std::unique_ptr<NeighbourhoodGrids> grids,
                                                       bool packed, uint32_t width,
                                                       uint32_t height, uint32_t states)
    : grids_(std::move(grids)), picture_(shared, width, height, packed), width_(width),
      height_(height), states_(states) {}

void NeighbourhoodWindowProgram::step(uint64_t generations) {
    // Zero generations leave the cells as they are, so a picture already drawn stays valid.
    if (generations == 0)
        return;
    grids_->step(generations);
    shown_ = false;
}

CellVector NeighbourhoodWindowProgram::read() const {
    std::vector<uint8_t> cells(static_cast<size_t>(width_) * height_);
    grids_->read(cells.data());
    CellVector grid(cells.size());
    for (uint32_t y = 0; y < height_; ++y)
        for (uint32_t x = 0; x < width_; ++x)
            grid[static_cast<size_t>(y) * width_ + x] =
                cells[(static_cast<size_t>(height_) - 1 - y) * width_ + x];
    return grid;
}

void NeighbourhoodWindowProgram::paint(uint32_t x, uint32_t y, uint32_t state) {
    // The arguments are unsigned, so upper bounds suffice; past this test height_ - 1 - y cannot
    // wrap below zero.
    if (x >= width_ || y >= height_ || state >= states_)
        return;
    grids_->paint(0, x, height_ - 1 - y, static_cast<uint8_t>(state));
    shown_ = false;
}

GLuint NeighbourhoodWindowProgram::display_texture() {
    if (!shown_) {
        picture_.update(grids_->current());
        shown_ = true;
    }
    return picture_.texture();
}

}  // namespace tessomat
