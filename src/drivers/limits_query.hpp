// Limits that only a current GL context can tell.
#pragma once

namespace tessomat {

// The largest grid side the current context can hold in a texture and draw
// into: the smaller of GL_MAX_TEXTURE_SIZE and GL_MAX_VIEWPORT_DIMS.
int largest_grid_side();

}  // namespace tessomat
