// The devices of EGL's device platform (EGL_EXT_device_enumeration): listed as
// they are, and one of them opened as a display for the off-screen context.
//
// libEGL is opened at run time through the generated loader, so that the
// module imports on machines without it.
#pragma once

#include <glad/egl.h>

#include <string>
#include <vector>

namespace tessomat {

struct EglDevice {
    int index = 0;           // the device's place in EGL's list, as TESSOMAT_EGL_DEVICE takes it
    bool software = false;   // a software renderer (EGL_MESA_device_software)
    std::string vendor;      // where the device can tell (EGL_EXT_device_query_name)
    std::string renderer;
    std::string drm_file;    // where the device can tell (EGL_EXT_device_drm)
};

// What is said when libEGL cannot be opened.
extern const char *const kEglMissing;

// Opens libEGL and loads the functions every display has, once per process;
// false when there is no libEGL.  Every EGL call comes after it.
bool load_egl();

// Every device, in EGL's order; empty, with the reason in `problem`, when EGL
// lists none.  Opens no display.
std::vector<EglDevice> egl_devices(std::string &problem);

// The display of device `index`; with index -1, of the first device that is
// not a software renderer, whose number is then left in `index`.
// EGL_NO_DISPLAY, with the reason in `problem`, when there is no such device.
EGLDisplay egl_device_display(int &index, std::string &problem);

// Whether a space-separated EGL extension list holds `name`.
bool has_extension(const char *list, const char *name);

template <typename Function>
Function egl_extension(const char *name) {
    return reinterpret_cast<Function>(eglGetProcAddress(name));
}

}  // namespace tessomat
