#include "context/egl_devices.hpp"

#include <cstring>

namespace tessomat {

const char *const kEglMissing =
    "libEGL.so.1 not found (it comes with the GPU driver, or with Mesa's libegl1 package)";

namespace {

// The raw device handles, or none with the reason in `problem`.
std::vector<EGLDeviceEXT> device_handles(std::string &problem) {
    const char *client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto query_devices = egl_extension<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
    EGLint count = 0;
    if (!has_extension(client, "EGL_EXT_platform_device") || !query_devices) {
        problem = "this EGL has no device platform";
        return {};
    }
    if (!query_devices(0, nullptr, &count) || count < 1) {
        problem = "EGL lists no devices";
        return {};
    }
    std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
    query_devices(count, devices.data(), &count);
    devices.resize(static_cast<size_t>(count));
    return devices;
}

std::string device_string(EGLDeviceEXT device, EGLint name) {
    auto query = egl_extension<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
    const char *value = query ? query(device, name) : nullptr;
    return value ? value : "";
}

EglDevice describe(EGLDeviceEXT device, int index) {
    const std::string extensions = device_string(device, EGL_EXTENSIONS);
    EglDevice info;
    info.index = index;
    info.software = has_extension(extensions.c_str(), "EGL_MESA_device_software");
    if (has_extension(extensions.c_str(), "EGL_EXT_device_query_name")) {
        info.vendor = device_string(device, EGL_VENDOR);
        info.renderer = device_string(device, EGL_RENDERER_EXT);
    }
    if (has_extension(extensions.c_str(), "EGL_EXT_device_drm"))
        info.drm_file = device_string(device, EGL_DRM_DEVICE_FILE_EXT);
    return info;
}

}  // namespace

bool load_egl() {
    static const bool loaded = gladLoaderLoadEGL(EGL_NO_DISPLAY) != 0;
    return loaded;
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

std::vector<EglDevice> egl_devices(std::string &problem) {
    if (!load_egl()) {
        problem = kEglMissing;
        return {};
    }
    const std::vector<EGLDeviceEXT> handles = device_handles(problem);
    std::vector<EglDevice> devices;
    for (size_t i = 0; i < handles.size(); ++i)
        devices.push_back(describe(handles[i], static_cast<int>(i)));
    return devices;
}

EGLDisplay egl_device_display(int &index, std::string &problem) {
    if (!load_egl()) {
        problem = kEglMissing;
        return EGL_NO_DISPLAY;
    }
    const std::vector<EGLDeviceEXT> handles = device_handles(problem);
    auto platform_display =
        egl_extension<PFNEGLGETPLATFORMDISPLAYEXTPROC>("eglGetPlatformDisplayEXT");
    if (handles.empty() || !platform_display) {
        if (problem.empty())
            problem = "this EGL has no eglGetPlatformDisplayEXT";
        return EGL_NO_DISPLAY;
    }
    const auto count = static_cast<int>(handles.size());
    if (index >= count) {
        problem = "there is no device " + std::to_string(index) + ", EGL lists " +
                  std::to_string(count) + " (numbered from 0)";
        return EGL_NO_DISPLAY;
    }
    for (int i = 0; i < count; ++i) {
        // Unless asked for, a software device is left to the surfaceless
        // platform, which gives the same renderer.
        if (index >= 0 ? i != index : describe(handles[i], i).software)
            continue;
        EGLDisplay display = platform_display(EGL_PLATFORM_DEVICE_EXT, handles[i], nullptr);
        if (display != EGL_NO_DISPLAY) {
            index = i;
            return display;
        }
        problem = "device " + std::to_string(i) + " gives no display";
    }
    if (problem.empty())
        problem = "none of the " + std::to_string(count) +
                  " devices EGL lists is hardware, and a software one is used only when "
                  "TESSOMAT_EGL_DEVICE names it";
    return EGL_NO_DISPLAY;
}

}  // namespace tessomat
