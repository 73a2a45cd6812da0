/*
 * Wraps a packed batch of exactly one tile, turning a record into the bytes the batch takes and
 * its bytes back into a CellVector. The same start grid can also be had as bit planes, through
 * start_planes, without a stepper.
 */
#include "engine/packed_stepper.hpp"

#include <vector>

#include "gl/textures.hpp"

namespace tessomat {

namespace {

// The record's start grid, one byte per cell, row 0 first.
std::vector<uint8_t> start_cells(const Automata &record) {
    // Takes just the first sim_width * sim_height values, narrowed to bytes, in the record's own
    // row order.
    if (record.input_fits_grid())
        return std::vector<uint8_t>(record.input.begin(),
                                    record.input.begin() +
                                        static_cast<size_t>(record.sim_width) * record.sim_height);
    return gl::random_cells(record.sim_width, record.sim_height, record.states);
}

// One packed tile alone in its texture.
TileLayout one_tile() {
    TileLayout layout;
    layout.packed = true;
    layout.across = layout.down = layout.per_texture = 1;
    return layout;
}

}  // namespace

CellVector start_planes(const Automata &record, uint32_t planes) {
    const std::vector<uint8_t> bytes = start_cells(record);
    const CellVector cells(bytes.begin(), bytes.end());
    return pack_planes(cells.data(), record.sim_width, record.sim_height, planes);
}

// The byte vectors are temporaries that live until tile_ is constructed, which is long enough
// because PackedBatch packs them into textures and keeps no pointer.
PackedStepper::PackedStepper(const SharedResources &shared, const Automata &record)
    : width_(record.sim_width),
      height_(record.sim_height),
      tile_(shared, one_tile(), 1, record.sim_width, record.sim_height,
            std::vector<uint8_t>(record.rule.begin(), record.rule.end()).data(),
            start_cells(record).data()) {}

CellVector PackedStepper::read() const {
    std::vector<uint8_t> cells(static_cast<size_t>(width_) * height_);
    tile_.read(cells.data());
    return CellVector(cells.begin(), cells.end());
}

}  // namespace tessomat
