#include "engine/automata.hpp"

#include <algorithm>

#if defined(__unix__) && !defined(__APPLE__)
#include <dlfcn.h>
#endif

#include "engine/gl.hpp"
#include "engine/passes.hpp"
#include "engine/record_check.hpp"
#include "engine/report.hpp"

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

void framebuffer_size_callback(GLFWwindow *, int width, int height) {
    record_window_size(width, height);
}

void process_input(GLFWwindow *window) {
    if (glfwGetKey(window, GLFW_KEY_ESCAPE) == GLFW_PRESS)
        glfwSetWindowShouldClose(window, GLFW_TRUE);
}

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

// Terminates GLFW however the run is left, which releases the window, its context
// and every GL object of the run.
struct GlfwSession {
    GlfwSession() {
        keep_gl_libraries_loaded();
        glfwInit();
    }
    ~GlfwSession() { glfwTerminate(); }
    GlfwSession(const GlfwSession &) = delete;
    GlfwSession &operator=(const GlfwSession &) = delete;
};

int largest_grid_side() {
    GLint texture = 0;
    GLint viewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    return std::min({texture, viewport[0], viewport[1]});
}

}  // namespace

Automata::Automata(const CellVector &rule, uint32_t states)
    : Automata(rule, states, 800, 600) {}

Automata::Automata(const CellVector &rule, uint32_t states, uint32_t sim_width, uint32_t sim_height)
    : rule(rule), states(states), sim_width(sim_width), sim_height(sim_height) {}

int Automata::run() {
    return run(-1);
}

int Automata::run(int iterations) {
    if (const std::string problem = record_problem(*this); !problem.empty()) {
        report(problem);
        return -1;
    }
    int countdown = iterations;

    GlfwSession glfw;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    GLFWwindow *window = glfwCreateWindow(window_width, window_height, "Tessomat", nullptr, nullptr);
    if (!window) {
        report("Failed to create GLFW window");
        return -1;
    }
    glfwMakeContextCurrent(window);
    glfwSetFramebufferSizeCallback(window, framebuffer_size_callback);
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    record_window_size(width, height);
    if (!gladLoadGL(glfwGetProcAddress)) {
        report("Failed to initialize GLAD");
        return -1;
    }
    if (const std::string problem = grid_size_problem(*this, largest_grid_side()); !problem.empty()) {
        report(problem);
        return -1;
    }
    glViewport(0, 0, window_width, window_height);

    Passes passes(*this);
    while (!glfwWindowShouldClose(window)) {
        process_input(window);
        if (countdown > 0)
            --countdown;
        if (countdown == 0) {
            output = read_back(passes.current_state_texture(), sim_width, sim_height);
            glfwPollEvents();
            break;
        }
        passes.generation_pass();
        passes.display_pass();
        passes.commit();
        glfwSwapBuffers(window);
        glfwPollEvents();
    }
    return 0;
}

}  // namespace tessomat
