#include "context/offscreen.hpp"

#include "context/providers.hpp"
#include "gl/loader.hpp"

namespace tessomat {

namespace {

// Whether the current context gives OpenGL 3.3 or later.
bool has_gl33() {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    return major > 3 || (major == 3 && minor >= 3);
}

std::string gl_string(GLenum name) {
    const GLubyte *text = glGetString(name);
    return text ? reinterpret_cast<const char *>(text) : "";
}

}  // namespace

OffscreenContext *OffscreenContext::get(std::string &problem) {
    // Made once and never destroyed: the driver's own teardown at exit runs
    // in an order no destructor of ours could follow safely.
    static OffscreenContext *context = nullptr;
    static std::string reasons;
    if (context != nullptr)
        return context;
    reasons.clear();
    using Factory = std::unique_ptr<OffscreenContext> (*)(std::string &);
    const Factory factories[] = {
        [](std::string &p) { return make_egl_context(EglPlatform::kDevice, p); },
        [](std::string &p) { return make_egl_context(EglPlatform::kSurfaceless, p); },
        [](std::string &p) { return make_hidden_window_context(p); },
    };
    for (Factory factory : factories) {
        std::unique_ptr<OffscreenContext> candidate = factory(reasons);
        if (!candidate)
            continue;
        if (!candidate->make_current() || !has_gl33()) {
            reasons += candidate->info_.platform + ": no OpenGL 3.3 functions; ";
            candidate->release();
            continue;
        }
        candidate->info_.vendor = gl_string(GL_VENDOR);
        candidate->info_.renderer = gl_string(GL_RENDERER);
        candidate->info_.version = gl_string(GL_VERSION);
        candidate->release();
        context = candidate.release();
        return context;
    }
    if (reasons.size() >= 2)
        reasons.resize(reasons.size() - 2);  // the last "; "
    problem = "No OpenGL 3.3 context for computing without a window (" + reasons + ")";
    return nullptr;
}

bool OffscreenContext::make_current() {
    return bind() && gl::load_functions(loader(), this);
}

void OffscreenContext::release() {
    // Nothing of ours stays bound between computations.
    unbind();
}

const SharedResources &OffscreenContext::shared() {
    if (!shared_)
        shared_ = std::make_unique<SharedResources>();
    return *shared_;
}

}  // namespace tessomat
