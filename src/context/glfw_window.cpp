#include "context/glfw_window.hpp"

#include "context/library_pins.hpp"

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

}  // namespace

GlfwSession::GlfwSession() {
    if (sessions++ == 0)
        glfwInit();
}

GlfwSession::~GlfwSession() {
    if (--sessions == 0) {
        keep_loaded_libraries();  // the driver stays for the next window
        glfwTerminate();
    }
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
