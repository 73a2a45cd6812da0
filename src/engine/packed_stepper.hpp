// A two-state automaton bit-packed on the GPU: 32 cells per 32-bit texel
// (core/bit_packing.hpp), packed on upload and unpacked on read-back, with the
// rule as birth and survival masks.  For computations without a display.
#pragma once

#include <cstdint>

#include "core/automata.hpp"
#include "core/bit_packing.hpp"
#include "engine/ping_pong.hpp"
#include "engine/shared.hpp"
#include "gl/gl_object.hpp"

namespace tessomat {

// The start of a bit-packed grid as `planes` bit planes (core/bit_packing.hpp):
// the record's input when it fits the grid, otherwise a random grid of its
// state count.
CellVector start_planes(const Automata &record, uint32_t planes);

class PackedStepper {
public:
    // As Stepper's: `input` when it fits the grid, otherwise a random grid.
    // The record must have passed record_problem and have two states.
    PackedStepper(const SharedResources &shared, const Automata &record);

    void step(uint64_t generations);
    CellVector read() const;

private:
    const SharedResources &shared_;
    uint32_t width_;
    uint32_t height_;
    uint32_t row_words_;
    LifeMasks masks_;
    PingPong words_;
};

}  // namespace tessomat
