// GPU resources that every automaton computed in one context shares: the
// generation programs, the screen quad and the binomial table.  Built once per
// context (a program at its first use), so that a computation only uploads its
// grid and rule.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/limits.hpp"
#include "gl/gl_object.hpp"
#include "gl/program.hpp"

namespace tessomat {

// Texture units, the same in every program of the engine.
enum Unit : int {
    kBinomialUnit = 1,
    kStatesUnit = 2,
    kRuleUnit = 3,
    kPaletteUnit = 4,
    kNextTableUnit = 5,
};

// Binds `texture` to texture unit `unit` and leaves that unit active.
void bind_to_unit(int unit, GLuint texture);

class SharedResources {
public:
    SharedResources();  // the context must be current

    // The generation program of one cell per fragment for `states` states
    // (shaders/step.frag specialised for that count).
    const gl::Program &step_program(uint32_t states) const;
    GLuint binomial_texture() const { return binomial_.get(); }
    // Draws the two triangles that cover the viewport.
    void draw_quad() const;

private:
    mutable std::array<std::unique_ptr<gl::Program>, kMaxStates + 1> step_programs_;
    gl::VertexArray quad_array_;
    gl::Buffer quad_buffer_;
    gl::Texture binomial_;
};

}  // namespace tessomat
