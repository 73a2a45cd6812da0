// Drawing by hand: one cell of the current generation replaced in place.
#include "engine/stepper.hpp"

namespace tessomat {

void Stepper::paint(uint32_t x, uint32_t y, uint32_t state) {
    if (x >= width_ || y >= height_ || state >= states_count_)
        return;
    const uint8_t value = static_cast<uint8_t>(state);
    glBindTexture(GL_TEXTURE_2D, current_texture());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), 1, 1,
                    GL_RED_INTEGER, GL_UNSIGNED_BYTE, &value);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // back to the GL's initial value
}

}  // namespace tessomat
