// Off-screen contexts through EGL: on a GPU device without any display
// server, or on Mesa's surfaceless platform.  Neither needs a window system;
// the engine draws only into its own framebuffer objects.
#include <string>

#include "context/egl_devices.hpp"
#include "context/providers.hpp"

namespace tessomat {

namespace {

class EglContext final : public OffscreenContext {
public:
    EglContext(EGLDisplay display, EGLContext context, const char *platform, int device)
        : display_(display), context_(context) {
        info_.platform = platform;
        info_.device = device;
    }
    // The process's context is never destroyed (see OffscreenContext::get),
    // but a context that failed its checks is.
    ~EglContext() override {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
        eglTerminate(display_);
    }

protected:
    bool bind() override {
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }
    void unbind() override {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    GLADloadfunc loader() const override {
        return reinterpret_cast<GLADloadfunc>(eglGetProcAddress);
    }

private:
    EGLDisplay display_;
    EGLContext context_;
};

EGLDisplay surfaceless_display(std::string &problem) {
    const char *client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto platform_display =
        egl_extension<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
    if (!has_extension(client, "EGL_MESA_platform_surfaceless") || !platform_display) {
        problem += "EGL surfaceless: this EGL has no surfaceless platform; ";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        problem += "EGL surfaceless: no display; ";
    return display;
}

}  // namespace

std::unique_ptr<OffscreenContext> make_egl_context(EglPlatform platform, int device_index,
                                                   std::string &problem) {
    const bool device = platform == EglPlatform::kDevice;
    const char *name = device ? "EGL device" : "EGL surfaceless";
    if (!load_egl()) {
        const std::string missing = std::string("EGL: ") + kEglMissing + "; ";
        if (problem.find(missing) == std::string::npos)
            problem += missing;  // said once for both EGL platforms
        return nullptr;
    }
    EGLDisplay display = EGL_NO_DISPLAY;
    if (device) {  // device_index becomes the number of the device opened
        std::string reason;
        display = egl_device_display(device_index, reason);
        if (display == EGL_NO_DISPLAY)
            problem += std::string(name) + ": " + reason + "; ";
    } else {
        display = surfaceless_display(problem);
    }
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        problem += std::string(name) + ": eglInitialize failed; ";
        return nullptr;
    }
    gladLoaderLoadEGL(display);  // the functions of the display's EGL version
    const char *extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!has_extension(extensions, "EGL_KHR_surfaceless_context") ||
        !eglBindAPI(EGL_OPENGL_API)) {
        problem += std::string(name) + ": no surfaceless desktop OpenGL; ";
        eglTerminate(display);
        return nullptr;
    }
    const EGLint config_attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0,
                                        EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(display, config_attributes, &config, 1, &configs) || configs < 1)
        config = nullptr;  // EGL_KHR_no_config_context takes no config
    const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3,
                                         EGL_CONTEXT_MINOR_VERSION, 3,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                         EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    if (context == EGL_NO_CONTEXT) {
        problem += std::string(name) + ": no OpenGL 3.3 core context; ";
        eglTerminate(display);
        return nullptr;
    }
    std::unique_ptr<OffscreenContext> result(new EglContext(display, context, name, device_index));
    return result;
}

}  // namespace tessomat
