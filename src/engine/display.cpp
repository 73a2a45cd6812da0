#include "engine/display.hpp"

#include "gl/textures.hpp"
#include "tessomat_shaders.hpp"

namespace tessomat {

Display::Display(const SharedResources &shared)
    : shared_(shared),
      program_(shaders::quad_vertex, shaders::display_fragment),
      palette_(gl::palette_texture()) {}

void Display::draw(GLuint state_texture, int window_width, int window_height) const {
    glViewport(0, 0, window_width, window_height);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    program_.use();
    program_.set_int("states", kStatesUnit);
    program_.set_int("palette", kPaletteUnit);
    bind_to_unit(kPaletteUnit, palette_.get());
    bind_to_unit(kStatesUnit, state_texture);
    shared_.draw_quad();
}

}  // namespace tessomat
