/*
 * Alternates drawing between two textures: each pass samples the current one, draws into the
 * framebuffer of the other, then swaps the index.
 */
#include "engine/ping_pong.hpp"

#include <utility>

namespace tessomat {

PingPong::PingPong(gl::Texture start, gl::Texture spare)
    : textures_{std::move(start), std::move(spare)} {
    for (int i = 0; i < 2; ++i)
        framebuffers_[i] = framebuffer_over(textures_[i].get());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void PingPong::run(uint64_t generations, const SharedResources &shared) {
    glActiveTexture(GL_TEXTURE0 + kStatesUnit);
    for (uint64_t g = 0; g < generations; ++g) {
        // The quad covers every texel, so the target needs no clearing first.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers_[current_ ^ 1].get());
        glBindTexture(GL_TEXTURE_2D, textures_[current_].get());
        shared.draw_quad();
        // Swapping after the draw makes the texture just written the next input: three passes from
        // index 0 go 1, 0, 1.
        current_ ^= 1;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace tessomat
