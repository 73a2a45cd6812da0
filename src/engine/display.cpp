/*
 * Draws the state texture to the window with one quad, looking colours up in a palette texture
 * made at construction. Each draw passes the view, the grid shape and the optional selection as
 * uniforms, so no view state is kept between calls.
 */
#include "engine/display.hpp"

#include "gl/textures.hpp"
#include "tessomat_shaders.hpp"

namespace tessomat {

Display::Display(const SharedResources &shared,
                 const std::array<uint8_t, 3 * kPaletteSize> &palette)
    : shared_(shared),
      program_(shaders::quad_vertex, shaders::display_fragment),
      palette_(gl::palette_texture(palette)) {}

void Display::draw(GLuint state_texture, const ViewTransform &view, int window_width,
                   int window_height, bool hexagonal, const Selection *selection) const {
    glViewport(0, 0, window_width, window_height);
    // Framebuffer 0 is the window's own; a stepper or picture may have left another bound.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    program_.use();
    program_.set_int("states", kStatesUnit);
    program_.set_int("palette", kPaletteUnit);
    program_.set_int("hexagonal", hexagonal ? 1 : 0);
    program_.set_int("selected", selection != nullptr ? 1 : 0);
    // The selection's right and top cells belong to it, so its far edges lie one further: columns
    // 2 to 4 span 2.0 to 5.0. Without a selection the uniform keeps its old value and `selected`
    // is 0.
    if (selection != nullptr)
        program_.set_vec4("selection", static_cast<float>(selection->left),
                          static_cast<float>(selection->bottom),
                          static_cast<float>(selection->right + 1),
                          static_cast<float>(selection->top + 1));
    program_.set_vec2("origin", static_cast<float>(view.origin_x),
                      static_cast<float>(view.origin_y));
    program_.set_vec2("cellsPerPixel", static_cast<float>(view.cells_per_pixel_x),
                      static_cast<float>(view.cells_per_pixel_y));
    bind_to_unit(kPaletteUnit, palette_.get());
    bind_to_unit(kStatesUnit, state_texture);
    shared_.draw_quad();
}

}  // namespace tessomat
