/*
 * Computes generations with one cell per texel, the plainest layout of the steppers. The rule is
 * uploaded in its own order, with a next-state table where the state count uses one. A step
 * prepares the shared program, the units and the viewport, then lets the ping-pong pair draw; read
 * copies the current texture back without unpacking.
 */
#include "engine/stepper.hpp"

#include "core/report.hpp"
#include "gl/textures.hpp"
#include "ranking/neighbourhood.hpp"

namespace tessomat {

namespace {

gl::Texture start_states(const Automata &record) {
    return record.input_fits_grid()
               ? gl::grid_texture(record.input.data(), record.sim_width, record.sim_height)
               : gl::random_state_texture(record.sim_width, record.sim_height, record.states);
}

}  // namespace

Stepper::Stepper(const SharedResources &shared, const Automata &record)
    : shared_(shared),
      width_(record.sim_width),
      height_(record.sim_height),
      states_count_(record.states),
      rule_(gl::rule_texture(record.rule, record.states)),
      next_table_(next_table_texture(record.rule, record.states)),
      states_(start_states(record), gl::state_texture(record.sim_width, record.sim_height)) {}

void Stepper::step(uint64_t generations) {
    // Zero generations return before the program is requested, so nothing is compiled and no GL
    // state changes.
    if (generations == 0)
        return;
    const gl::Program &program = shared_.step_program(states_count_);
    program.use();
    // Comes after use(), because the uniforms are set on the current program.
    use_tables(program, rule_.get(), next_table_.get());
    program.set_vec2("texelSize", 1.0f / static_cast<float>(width_),
                     1.0f / static_cast<float>(height_));
    // What a program built from another generation text (the benchmark's
    // literal form) reads; a program without these uniforms ignores them.
    program.set_int("uBinomial", kBinomialUnit);
    program.set_int("numStates", static_cast<GLint>(states_count_));
    program.set_int("inputWidth", static_cast<GLint>(width_));
    program.set_int("inputHeight", static_cast<GLint>(height_));
    program.set_int("ruleRowLength", static_cast<GLint>(max_index(states_count_)));
    bind_to_unit(kBinomialUnit, shared_.binomial_texture());
    // One fragment per cell, so the viewport is the grid size. PingPong::run leaves it to the
    // caller.
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    states_.run(generations, shared_);
}

CellVector Stepper::read() const {
    return gl::read_back(current_texture(), width_, height_);
}

}  // namespace tessomat
