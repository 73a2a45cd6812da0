// Draws a state texture over the window's framebuffer, one palette colour per
// cell, the grid stretched over the whole viewport.
#pragma once

#include "engine/shared.hpp"
#include "gl/gl_object.hpp"
#include "gl/program.hpp"

namespace tessomat {

class Display {
public:
    explicit Display(const SharedResources &shared);

    void draw(GLuint state_texture, int window_width, int window_height) const;

private:
    const SharedResources &shared_;
    gl::Program program_;
    gl::Texture palette_;
};

}  // namespace tessomat
