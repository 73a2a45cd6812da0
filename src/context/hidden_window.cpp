// An off-screen context from a hidden GLFW window: the last resort, for
// systems whose EGL cannot make one.  It needs a reachable display.
#include "context/glfw_window.hpp"
#include "context/providers.hpp"

namespace tessomat {

namespace {

class HiddenWindowContext final : public OffscreenContext {
public:
    explicit HiddenWindowContext(GLFWwindow *window) : window_(window) {
        info_.platform = "GLFW hidden window";
    }
    ~HiddenWindowContext() override { glfwDestroyWindow(window_); }

protected:
    bool bind() override {
        glfwMakeContextCurrent(window_);
        return glfwGetCurrentContext() == window_;
    }
    void unbind() override { glfwMakeContextCurrent(nullptr); }
    GLADloadfunc loader() const override { return glfwGetProcAddress; }

private:
    GlfwSession session_;  // keeps GLFW initialised while the window exists
    GLFWwindow *window_;
};

}  // namespace

std::unique_ptr<OffscreenContext> make_hidden_window_context(std::string &problem) {
    if (std::string missing; !load_glfw(missing)) {
        problem += "GLFW hidden window: " + missing + "; ";
        return nullptr;
    }
    GlfwSession probe;  // released again if no window can be made
    hint_gl33_core(/*visible=*/false);
    GLFWwindow *window = glfwCreateWindow(64, 64, "Tessomat", nullptr, nullptr);
    if (!window) {
        problem += "GLFW hidden window: no display or no OpenGL 3.3; ";
        return nullptr;
    }
    std::unique_ptr<OffscreenContext> context(new HiddenWindowContext(window));
    glfwMakeContextCurrent(window);
    return context;
}

}  // namespace tessomat
