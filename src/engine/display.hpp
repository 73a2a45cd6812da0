// Draws a state texture over the window's framebuffer, one palette colour per
// cell, placed as a view transform says (window/view.hpp): the whole grid
// stretched over the viewport by default, or zoomed and panned on the torus.
#pragma once

#include <array>
#include <cstdint>

#include "core/limits.hpp"
#include "engine/shared.hpp"
#include "gl/gl_object.hpp"
#include "gl/program.hpp"
#include "window/editor.hpp"
#include "window/view.hpp"

namespace tessomat {

class Display {
public:
    // `palette` laid out as kPalette.
    Display(const SharedResources &shared, const std::array<uint8_t, 3 * kPaletteSize> &palette);

    // `selection`, when given, is outlined.
    void draw(GLuint state_texture, const ViewTransform &view, int window_width,
              int window_height, bool hexagonal = false,
              const Selection *selection = nullptr) const;

private:
    const SharedResources &shared_;
    gl::Program program_;
    gl::Texture palette_;
};

}  // namespace tessomat
