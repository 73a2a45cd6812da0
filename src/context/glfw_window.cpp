#include "context/glfw_window.hpp"

#include <initializer_list>

#if defined(__unix__) && !defined(__APPLE__)
#include <dlfcn.h>
#endif

namespace tessomat {

int window_width = 800;
int window_height = 600;

void record_window_size(int width, int height) {
    if (width > 0 && height > 0) {
        window_width = width;
        window_height = height;
    }
}

namespace {

int sessions = 0;

// glfwInit loads the GL library, and with it the driver; glfwTerminate unloads
// them.  Mesa's drivers take room in the process's static TLS block on every
// load, which the C library does not give back on unload, so after a couple of
// hundred runs in one process the driver no longer loads and no window opens.
// One reference of our own, taken before the first run, keeps them loaded.
void keep_gl_libraries_loaded() {
#if defined(__unix__) && !defined(__APPLE__)
    static const bool loaded = [] {
        for (const char *name : {"libGLX.so.0", "libGL.so.1"})
            dlopen(name, RTLD_LAZY | RTLD_LOCAL);
        return true;
    }();
    (void)loaded;
#endif
}

}  // namespace

GlfwSession::GlfwSession() {
    keep_gl_libraries_loaded();
    if (sessions++ == 0)
        glfwInit();
}

GlfwSession::~GlfwSession() {
    if (--sessions == 0)
        glfwTerminate();
}

void hint_gl33_core(bool visible) {
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    if (!visible)
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
}

}  // namespace tessomat
