// Loading the GL functions through the generated loader, for the context that
// is current.  The pointers are process-wide, so they are loaded again only
// when a different context provider made the last load.
#pragma once

#include "gl/gl.hpp"

namespace tessomat::gl {

// Loads the functions through `load` unless the last load came from
// `provider` already.  Returns false when the loader fails.
bool load_functions(GLADloadfunc load, const void *provider);

}  // namespace tessomat::gl
