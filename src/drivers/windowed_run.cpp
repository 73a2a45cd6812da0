// Automata::run: a window with an OpenGL 3.3 core context, one generation per
// displayed frame, and the read-back at the end of a bounded run.
#include <string>

#include "context/glfw_window.hpp"
#include "core/automata.hpp"
#include "core/record_check.hpp"
#include "core/report.hpp"
#include "drivers/limits_query.hpp"
#include "engine/display.hpp"
#include "engine/shared.hpp"
#include "engine/stepper.hpp"
#include "gl/gl.hpp"
#include "gl/loader.hpp"

namespace tessomat {

namespace {

void framebuffer_size_callback(GLFWwindow *, int width, int height) {
    record_window_size(width, height);
}

void process_input(GLFWwindow *window) {
    if (glfwGetKey(window, GLFW_KEY_ESCAPE) == GLFW_PRESS)
        glfwSetWindowShouldClose(window, GLFW_TRUE);
}

// Destroys the window on every way out of a run, after the GPU objects of the
// run (declared later) are gone.
struct WindowGuard {
    GLFWwindow *window;
    ~WindowGuard() {
        if (window)
            glfwDestroyWindow(window);
    }
};

}  // namespace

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
    hint_gl33_core(/*visible=*/true);
    WindowGuard guard{glfwCreateWindow(window_width, window_height, "Tessomat", nullptr, nullptr)};
    GLFWwindow *window = guard.window;
    if (!window) {
        report("Failed to create GLFW window");
        return -1;
    }
    glfwMakeContextCurrent(window);
    glfwSetFramebufferSizeCallback(window, framebuffer_size_callback);
    int width = 0, height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    record_window_size(width, height);
    if (!gl::load_functions(glfwGetProcAddress, nullptr)) {
        report("Failed to initialize GLAD");
        return -1;
    }
    if (const std::string problem = grid_size_problem(*this, largest_grid_side()); !problem.empty()) {
        report(problem);
        return -1;
    }
    glViewport(0, 0, window_width, window_height);

    {
        SharedResources shared;
        Stepper stepper(shared, *this);
        Display display(shared);
        // A bounded run's result is whatever its read-back gives: a run ended
        // early from the window leaves `output` empty, never holding an older grid.
        if (iterations >= 0)
            output.clear();
        while (!glfwWindowShouldClose(window)) {
            process_input(window);
            if (countdown > 0)
                --countdown;
            if (countdown == 0) {
                output = stepper.read();
                glfwPollEvents();
                break;
            }
            stepper.step(1);
            display.draw(stepper.current_texture(), window_width, window_height);
            glfwSwapBuffers(window);
            glfwPollEvents();
        }
    }
    glfwMakeContextCurrent(nullptr);
    return 0;
}

}  // namespace tessomat
