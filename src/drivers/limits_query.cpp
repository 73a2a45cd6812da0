/*
 * Provides the process-wide GPU lock and the grid side limit of the current GL context.
 */
#include "drivers/limits_query.hpp"

#include <algorithm>
#include <mutex>

#include "drivers/gpu_lock.hpp"
#include "gl/gl.hpp"

namespace tessomat {

std::mutex &gpu_mutex() {
    // Built on first use, once even if several threads arrive together.
    static std::mutex mutex;
    return mutex;
}

int largest_grid_side() {
    GLint texture = 0;
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    // Viewport width and height are separate limits, so the smallest of three counts.
    return std::min({texture, viewport[0], viewport[1]});
}

}  // namespace tessomat
