// A two-state automaton bit-packed on the GPU, 32 cells to a word and four
// rows to a texel of four words: a batch of one tile (engine/packed_batch.hpp),
// so that each fragment computes 128 cells from nine fetched texels.  Packed
// on upload and unpacked on read-back, with the rule as birth and survival
// masks.  For computations without a display.
#pragma once

#include <cstdint>

#include "core/automata.hpp"
#include "core/bit_packing.hpp"
#include "engine/packed_batch.hpp"
#include "engine/shared.hpp"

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

    void step(uint64_t generations) { tile_.step(generations); }
    CellVector read() const;

private:
    uint32_t width_;
    uint32_t height_;
    PackedBatch tile_;
};

}  // namespace tessomat
