// GPU resources that every automaton computed in one context shares: the
// generation program, the screen quad and the binomial table.  Built once per
// context, so that a computation only uploads its grid and rule.
#pragma once

#include "gl/gl_object.hpp"
#include "gl/program.hpp"

namespace tessomat {

// Texture units, the same in every program of the engine.
enum Unit : int { kBinomialUnit = 1, kStatesUnit = 2, kRuleUnit = 3, kPaletteUnit = 4 };

// Binds `texture` to texture unit `unit` and leaves that unit active.
void bind_to_unit(int unit, GLuint texture);

class SharedResources {
public:
    SharedResources();  // the context must be current

    const gl::Program &step_program() const { return step_program_; }
    GLuint binomial_texture() const { return binomial_.get(); }
    // Draws the two triangles that cover the viewport.
    void draw_quad() const;

private:
    gl::Program step_program_;
    gl::VertexArray quad_array_;
    gl::Buffer quad_buffer_;
    gl::Texture binomial_;
};

}  // namespace tessomat
