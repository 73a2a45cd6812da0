// A grid of a neighbourhood program turned into a state texture the display
// draws (shaders/cell_picture.frag): one pass over a texture of its own.
#pragma once

#include <cstdint>

#include "engine/shared.hpp"
#include "gl/gl_object.hpp"
#include "gl/program.hpp"

namespace tessomat {

class CellPicture {
public:
    // For a grid of width x height cells, bit-packed when `packed`; the
    // context must be current.
    CellPicture(const SharedResources &shared, uint32_t width, uint32_t height, bool packed);

    // Draws the grid of `cells` (the program's current texture) into the
    // picture, and leaves the viewport and framebuffer for the caller to set.
    void update(GLuint cells);
    GLuint texture() const { return picture_.get(); }

private:
    const SharedResources &shared_;
    uint32_t width_, height_;
    gl::Program program_;
    gl::Texture picture_;
    gl::Framebuffer framebuffer_;
};

}  // namespace tessomat
