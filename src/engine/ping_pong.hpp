// Two textures of one size that generations alternate between, each behind a
// framebuffer: a pass reads the current one and draws into the other.
#pragma once

#include <cstdint>

#include "engine/shared.hpp"
#include "gl/gl_object.hpp"

namespace tessomat {

class PingPong {
public:
    // `start` holds the first generation; `spare` has its size and format.
    PingPong(gl::Texture start, gl::Texture spare);

    // Draws `generations` passes of the program in use over a viewport the
    // caller has set, each reading the current texture on kStatesUnit.
    void run(uint64_t generations, const SharedResources &shared);

    GLuint current() const { return textures_[current_].get(); }

private:
    gl::Texture textures_[2];
    gl::Framebuffer framebuffers_[2];
    int current_ = 0;
};

}  // namespace tessomat
