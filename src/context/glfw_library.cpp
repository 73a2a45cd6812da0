#include "context/glfw_library.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace tessomat {

namespace {

std::mutex library_mutex;
void *library = nullptr;  // never closed: windows come and go for the process's life
std::vector<std::string> package_directories;

// The glfw package ships one build for X11 and one for Wayland; the one for
// the session's display server comes first.
std::vector<std::string> candidates() {
    std::vector<std::string> names{"libglfw.so.3"};
    const bool wayland_only = std::getenv("WAYLAND_DISPLAY") && !std::getenv("DISPLAY");
    const char *variants[] = {wayland_only ? "wayland" : "x11", wayland_only ? "x11" : "wayland"};
    for (const std::string &directory : package_directories) {
        for (const char *variant : variants)
            names.push_back(directory + "/" + variant + "/libglfw.so");
        names.push_back(directory + "/libglfw.so");
    }
    return names;
}

// Fills every pointer from `handle`; false, with none filled, when one is missing.
bool take_functions(void *handle) {
#define TESSOMAT_GLFW_FOUND(name) && dlsym(handle, #name) != nullptr
    if (!(true TESSOMAT_GLFW_FUNCTIONS(TESSOMAT_GLFW_FOUND)))
        return false;
#undef TESSOMAT_GLFW_FOUND
#define TESSOMAT_GLFW_TAKE(name) name = reinterpret_cast<decltype(name)>(dlsym(handle, #name));
    TESSOMAT_GLFW_FUNCTIONS(TESSOMAT_GLFW_TAKE)
#undef TESSOMAT_GLFW_TAKE
    return true;
}

}  // namespace

void add_glfw_package_directory(const std::string &directory) {
    std::lock_guard<std::mutex> lock(library_mutex);
    package_directories.push_back(directory);
}

bool load_glfw(std::string &problem) {
    std::lock_guard<std::mutex> lock(library_mutex);
    if (library != nullptr)
        return true;
    bool too_old = false;
    for (const std::string &name : candidates()) {
        void *handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            continue;
        if (take_functions(handle)) {
            library = handle;
            return true;
        }
        too_old = true;
        dlclose(handle);
    }
    problem = too_old ? "libglfw.so.3 is older than GLFW 3.3 (install a newer one with "
                        "'pip install glfw')"
                      : "libglfw.so.3 not found (install it with 'pip install glfw', or the "
                        "system's GLFW 3 package, libglfw3)";
    return false;
}

}  // namespace tessomat
