// An automaton on the GPU, one cell per texel: its rule texture and the pair of
// state textures that generations alternate between.
#pragma once

#include <cstdint>

#include "core/automata.hpp"
#include "engine/ping_pong.hpp"
#include "engine/shared.hpp"
#include "engine/window_program.hpp"
#include "gl/gl_object.hpp"

namespace tessomat {

class Stepper : public WindowProgram {
public:
    // Uploads the record's rule and its start: `input` when it fits the grid,
    // otherwise a random grid.  The record must have passed record_problem.
    Stepper(const SharedResources &shared, const Automata &record);

    // Computes `generations` generations; the last becomes the current one.
    void step(uint64_t generations) override;
    // The current generation, row 0 first.
    CellVector read() const override;
    // Sets cell (x, y) of the current generation to `state`, so that the next
    // generation is computed from it; a cell or state outside the automaton is
    // ignored.  (engine/stepper_paint.cpp)
    void paint(uint32_t x, uint32_t y, uint32_t state) override;

    GLuint current_texture() const { return states_.current(); }
    GLuint display_texture() override { return current_texture(); }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }

private:
    const SharedResources &shared_;
    uint32_t width_;
    uint32_t height_;
    uint32_t states_count_;
    gl::Texture rule_;
    gl::Texture next_table_;  // for the few state counts whose program reads one
    PingPong states_;
};

}  // namespace tessomat
