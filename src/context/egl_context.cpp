// Off-screen contexts through EGL: on a GPU device without any display
// server, or on Mesa's surfaceless platform.  Neither needs a window system;
// the engine draws only into its own framebuffer objects.
//
// libEGL is opened at run time through the generated loader, so that the
// module imports on machines without it.
#include <glad/egl.h>

#include <cstring>
#include <vector>

#include "context/providers.hpp"

namespace tessomat {

namespace {

template <typename Function>
Function egl_extension(const char *name) {
    return reinterpret_cast<Function>(eglGetProcAddress(name));
}

bool has_extension(const char *list, const char *name) {
    if (list == nullptr)
        return false;
    const size_t length = std::strlen(name);
    for (const char *at = list; (at = std::strstr(at, name)) != nullptr; at += length) {
        const bool starts = at == list || at[-1] == ' ';
        const bool ends = at[length] == ' ' || at[length] == '\0';
        if (starts && ends)
            return true;
    }
    return false;
}

// Opens libEGL and loads the functions every display has, once per process.
bool load_egl(std::string &problem) {
    static const bool loaded = gladLoaderLoadEGL(EGL_NO_DISPLAY) != 0;
    const std::string missing = "EGL: libEGL.so.1 not found (it comes with the GPU driver, "
                                "or with Mesa's libegl1 package); ";
    if (!loaded && problem.find(missing) == std::string::npos)
        problem += missing;  // said once for both EGL platforms
    return loaded;
}

class EglContext final : public OffscreenContext {
public:
    EglContext(EGLDisplay display, EGLContext context, const char *platform)
        : display_(display), context_(context) {
        info_.platform = platform;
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

// The first device that is not a software renderer, or EGL_NO_DISPLAY.
EGLDisplay device_display(std::string &problem) {
    const char *client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!has_extension(client, "EGL_EXT_platform_device")) {
        problem += "EGL device platform: not supported by this EGL; ";
        return EGL_NO_DISPLAY;
    }
    auto query_devices = egl_extension<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
    auto query_device_string =
        egl_extension<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
    auto platform_display =
        egl_extension<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
    EGLint count = 0;
    if (!query_devices || !platform_display || !query_devices(0, nullptr, &count) || count < 1) {
        problem += "EGL device platform: no devices; ";
        return EGL_NO_DISPLAY;
    }
    std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
    query_devices(count, devices.data(), &count);
    for (EGLint i = 0; i < count; ++i) {
        const char *extensions =
            query_device_string ? query_device_string(devices[i], EGL_EXTENSIONS) : nullptr;
        // A software device is what the surfaceless platform gives as well.
        if (has_extension(extensions, "EGL_MESA_device_software"))
            continue;
        EGLDisplay display = platform_display(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
        if (display != EGL_NO_DISPLAY)
            return display;
    }
    problem += "EGL device platform: no hardware device; ";
    return EGL_NO_DISPLAY;
}

EGLDisplay surfaceless_display(std::string &problem) {
    const char *client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto platform_display =
        egl_extension<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
    if (!has_extension(client, "EGL_MESA_platform_surfaceless") || !platform_display) {
        problem += "EGL surfaceless platform: not supported by this EGL; ";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay display = platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
        problem += "EGL surfaceless platform: no display; ";
    return display;
}

}  // namespace

std::unique_ptr<OffscreenContext> make_egl_context(EglPlatform platform, std::string &problem) {
    const bool device = platform == EglPlatform::kDevice;
    const char *name = device ? "EGL device" : "EGL surfaceless";
    if (!load_egl(problem))
        return nullptr;
    EGLDisplay display = device ? device_display(problem) : surfaceless_display(problem);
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
    std::unique_ptr<OffscreenContext> result(new EglContext(display, context, name));
    return result;
}

}  // namespace tessomat
