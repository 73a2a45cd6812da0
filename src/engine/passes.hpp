// GPU side of a run: the programs, the screen quad, the framebuffer pair over
// two state textures (ping-pong), and the per-frame generation and display passes.
#pragma once

#include <cstdint>

#include "engine/automata.hpp"
#include "engine/shader_program.hpp"

namespace tessomat {

class Passes {
public:
    // Builds every GPU resource of a run from the record.  The GL context must be
    // current; nothing is deleted here: terminating GLFW releases the context.
    explicit Passes(const Automata &automata);

    // Computes the next generation into the other state texture and its colours
    // into the colour texture.
    void generation_pass() const;
    // Draws the colour texture stretched over the window.
    void display_pass() const;
    // The generation just computed becomes the current one.
    void commit() { current_ ^= 1; }

    // State texture holding the latest generation (the initial grid before any frame).
    unsigned current_state_texture() const { return state_textures_[current_]; }

private:
    const Automata &automata_;
    ShaderProgram display_program_;
    ShaderProgram step_program_;
    unsigned quad_vertex_array_ = 0;
    unsigned quad_buffer_ = 0;
    unsigned color_texture_ = 0;
    unsigned framebuffers_[2] = {0, 0};
    unsigned state_textures_[2] = {0, 0};
    unsigned binomial_texture_ = 0;
    unsigned rule_texture_ = 0;
    unsigned palette_texture_ = 0;
    int current_ = 0;
};

}  // namespace tessomat
