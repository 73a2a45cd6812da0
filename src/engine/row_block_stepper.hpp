// An automaton held several rows to a texel on the GPU (core/row_blocks.hpp),
// so that each fragment computes four or eight cells from nine fetched texels;
// packed on upload and unpacked on read-back.  For computations without a
// display.
#pragma once

#include <cstdint>

#include "core/automata.hpp"
#include "core/row_blocks.hpp"
#include "engine/ping_pong.hpp"
#include "engine/shared.hpp"
#include "gl/gl_object.hpp"

namespace tessomat {

class RowBlockStepper {
public:
    // As Stepper's: `input` when it fits the grid, otherwise a random grid.
    // The record must have passed record_problem.
    RowBlockStepper(const SharedResources &shared, const Automata &record);

    void step(uint64_t generations);
    CellVector read() const;

private:
    const SharedResources &shared_;
    RowBlocks blocks_;
    uint32_t width_;
    uint32_t height_;
    uint32_t states_count_;
    uint32_t rows_;  // texel rows
    gl::Texture rule_;
    gl::Texture next_table_;
    PingPong texels_;
};

}  // namespace tessomat
