/*
 * Renders a grid into a texture the object owns, through a framebuffer attached once at
 * construction; whether cells are bit-packed is compiled into the program.
 */
#include "engine/cell_picture.hpp"

#include <string>

#include "gl/textures.hpp"
#include "tessomat_shaders.hpp"

namespace tessomat {

// The framebuffer is made from the picture, so picture_ has to stay declared before framebuffer_.
CellPicture::CellPicture(const SharedResources &shared, uint32_t width, uint32_t height,
                         bool packed)
    : shared_(shared), width_(width), height_(height),
      program_(shaders::quad_vertex, shaders::cell_picture_fragment,
               std::string("#define PACKED ") + (packed ? "1" : "0") + "\n"),
      picture_(gl::state_texture(width, height)),
      framebuffer_(framebuffer_over(picture_.get())) {}

// The viewport is the grid's size, so the quad yields one fragment per cell.
void CellPicture::update(GLuint cells) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.get());
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
    program_.use();
    program_.set_int("cells", kStatesUnit);
    program_.set_int("height", static_cast<GLint>(height_));
    bind_to_unit(kStatesUnit, cells);
    shared_.draw_quad();
}

}  // namespace tessomat
