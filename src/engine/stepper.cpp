#include "engine/stepper.hpp"

#include "core/next_table.hpp"
#include "core/report.hpp"
#include "gl/textures.hpp"
#include "ranking/neighbourhood.hpp"

namespace tessomat {

Stepper::Stepper(const SharedResources &shared, const Automata &record)
    : shared_(shared),
      width_(record.sim_width),
      height_(record.sim_height),
      states_count_(record.states),
      rule_(gl::rule_texture(record.rule, record.states)) {
    states_[0] = record.input_fits_grid()
                     ? gl::grid_texture(record.input.data(), width_, height_)
                     : gl::random_state_texture(width_, height_, states_count_);
    states_[1] = gl::state_texture(width_, height_);
    if (uses_next_table(states_count_)) {
        const CellVector table = next_state_table(record.rule, states_count_);
        next_table_ = gl::nibble_texture(table.data(), table.size());
    }
    for (int i = 0; i < 2; ++i)
        framebuffers_[i] = framebuffer_over(states_[i].get());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void Stepper::step(uint64_t generations) {
    if (generations == 0)
        return;
    const gl::Program &program = shared_.step_program(states_count_);
    program.use();
    program.set_int("inputStates", kStatesUnit);
    program.set_int("rule", kRuleUnit);
    program.set_int("nextTable", kNextTableUnit);
    glUniform2f(glGetUniformLocation(program.id(), "texelSize"), 1.0f / static_cast<float>(width_),
                1.0f / static_cast<float>(height_));
    // What a program built from another generation text (the benchmark's
    // literal form) reads; a program without these uniforms ignores them.
    program.set_int("uBinomial", kBinomialUnit);
    program.set_int("numStates", static_cast<GLint>(states_count_));
    program.set_int("inputWidth", static_cast<GLint>(width_));
    program.set_int("inputHeight", static_cast<GLint>(height_));
    program.set_int("ruleRowLength", static_cast<GLint>(max_index(states_count_)));
    bind_to_unit(kBinomialUnit, shared_.binomial_texture());
    bind_to_unit(kRuleUnit, rule_.get());
    if (next_table_.get() != 0)
        bind_to_unit(kNextTableUnit, next_table_.get());
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    glActiveTexture(GL_TEXTURE0 + kStatesUnit);
    for (uint64_t g = 0; g < generations; ++g) {
        // The quad covers every cell, so the target needs no clearing first.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[current_ ^ 1].get());
        glBindTexture(GL_TEXTURE_2D, states_[current_].get());
        shared_.draw_quad();
        current_ ^= 1;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

CellVector Stepper::read() const {
    return gl::read_back(current_texture(), width_, height_);
}

}  // namespace tessomat
