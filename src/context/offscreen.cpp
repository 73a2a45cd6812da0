#include "context/offscreen.hpp"

#include "context/choice.hpp"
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

std::unique_ptr<OffscreenContext> make(Provider provider, int device, std::string &reasons) {
    switch (provider) {
    case Provider::kDevice:
        return make_egl_context(EglPlatform::kDevice, device, reasons);
    case Provider::kSurfaceless:
        return make_egl_context(EglPlatform::kSurfaceless, -1, reasons);
    default:
        return make_hidden_window_context(reasons);
    }
}

}  // namespace

OffscreenContext *OffscreenContext::get(std::string &problem) {
    // Made once and never destroyed: the driver's own teardown at exit runs
    // in an order no destructor of ours could follow safely.
    static OffscreenContext *context = nullptr;
    if (context != nullptr)
        return context;
    const ContextChoice choice = context_choice_from_environment();
    if (!choice.error.empty()) {
        problem = choice.error;
        return nullptr;
    }
    const Provider order[] = {Provider::kDevice, Provider::kSurfaceless, Provider::kWindow};
    std::string reasons;
    for (Provider provider : order) {
        if (choice.provider != Provider::kAutomatic && choice.provider != provider)
            continue;
        std::unique_ptr<OffscreenContext> candidate = make(provider, choice.device, reasons);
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
    if (choice.provider == Provider::kAutomatic)
        problem = "No OpenGL 3.3 context for computing without a window (" + reasons + ")";
    else
        problem = "No OpenGL 3.3 context from the provider that " + choice.setting +
                  " asks for (" + reasons + "); no other provider is tried";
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
