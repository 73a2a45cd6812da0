#include "engine/passes.hpp"

#include "engine/gl.hpp"
#include "engine/report.hpp"
#include "engine/textures.hpp"
#include "ranking/neighbourhood.hpp"
#include "tessomat_shaders.hpp"

namespace tessomat {

namespace {

// Two triangles covering the viewport: position x, y and texture s, t per vertex.
constexpr float kQuad[24] = {
    -1.0f, 1.0f,  0.0f, 1.0f,
    -1.0f, -1.0f, 0.0f, 0.0f,
    1.0f,  -1.0f, 1.0f, 0.0f,
    -1.0f, 1.0f,  0.0f, 1.0f,
    1.0f,  -1.0f, 1.0f, 0.0f,
    1.0f,  1.0f,  1.0f, 1.0f,
};

// Texture units, fixed for the whole run.
enum Unit : int { kScreenUnit = 0, kBinomialUnit = 1, kStatesUnit = 2, kRuleUnit = 3, kPaletteUnit = 4 };

void bind_to_unit(int unit, unsigned texture) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

}  // namespace

Passes::Passes(const Automata &automata)
    : automata_(automata),
      display_program_(shaders::quad_vertex, shaders::display_fragment),
      step_program_(shaders::quad_vertex, shaders::step_fragment) {
    const uint32_t width = automata.sim_width;
    const uint32_t height = automata.sim_height;

    // Screen quad.  Both passes draw it, so its vertex array stays bound.
    glGenVertexArrays(1, &quad_vertex_array_);
    glGenBuffers(1, &quad_buffer_);
    glBindVertexArray(quad_vertex_array_);
    glBindBuffer(GL_ARRAY_BUFFER, quad_buffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                          reinterpret_cast<const void *>(2 * sizeof(float)));

    display_program_.use();
    display_program_.set_int("screenTexture", kScreenUnit);

    color_texture_ = create_color_texture(width, height);

    // Framebuffer pair: the shared colour texture at attachment 0, state texture i
    // at attachment 1.  The draw-buffer list belongs to each framebuffer, so it is
    // set here once rather than every frame.
    static const GLenum kDrawBuffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glGenFramebuffers(2, framebuffers_);
    for (int i = 0; i < 2; ++i) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[i]);
        if (i == 0)
            state_textures_[0] = automata.input_fits_grid()
                                     ? automata.create_input_texture()
                                     : create_random_state_texture(width, height, automata.states);
        else
            state_textures_[1] = create_state_texture(width, height);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_texture_, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D,
                               state_textures_[i], 0);
        glDrawBuffers(2, kDrawBuffers);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            report("ERROR::FRAMEBUFFER:: Framebuffer is not complete!");
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // Read-only tables.  They and the colour texture keep their units for the whole
    // run; only the state texture of unit 2 changes from frame to frame.
    binomial_texture_ = create_binomial_texture();
    rule_texture_ = create_rule_texture(automata.rule, automata.states);
    palette_texture_ = Automata::create_palette_texture();
    bind_to_unit(kBinomialUnit, binomial_texture_);
    bind_to_unit(kRuleUnit, rule_texture_);
    bind_to_unit(kPaletteUnit, palette_texture_);
    bind_to_unit(kScreenUnit, color_texture_);
    glActiveTexture(GL_TEXTURE0 + kStatesUnit);

    step_program_.use();
    step_program_.set_int("uBinomial", kBinomialUnit);
    step_program_.set_int("inputStates", kStatesUnit);
    step_program_.set_int("rule", kRuleUnit);
    step_program_.set_int("colorMap", kPaletteUnit);
    step_program_.set_int("numStates", static_cast<int32_t>(automata.states));
    step_program_.set_int("inputWidth", static_cast<int32_t>(width));
    step_program_.set_int("inputHeight", static_cast<int32_t>(height));
    step_program_.set_int("ruleRowLength", static_cast<int32_t>(max_index(automata.states)));

    glDisable(GL_DEPTH_TEST);
}

void Passes::generation_pass() const {
    // The quad covers every cell, so neither attachment needs clearing first.
    glViewport(0, 0, static_cast<GLsizei>(automata_.sim_width),
               static_cast<GLsizei>(automata_.sim_height));
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[current_ ^ 1]);
    step_program_.use();
    glBindTexture(GL_TEXTURE_2D, state_textures_[current_]);  // unit 2 stays active
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void Passes::display_pass() const {
    glViewport(0, 0, window_width, window_height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    display_program_.use();
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

}  // namespace tessomat
