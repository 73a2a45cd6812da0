/*
 * Remembers which provider the process-wide pointers came from, and forgets it before loading so
 * that a failed load is retried.
 */
#include "gl/loader.hpp"

namespace tessomat::gl {

namespace {
const void *last_provider = nullptr;
}

bool load_functions(GLADloadfunc load, const void *provider) {
    if (provider != nullptr && provider == last_provider)
        return true;
    last_provider = nullptr;
    if (!gladLoadGL(load))
        return false;
    last_provider = provider;
    return true;
}

}  // namespace tessomat::gl
