#include "context/library_pins.hpp"

#if defined(__unix__) && !defined(__APPLE__)
#include <dlfcn.h>
#include <link.h>

#include <set>
#include <string>
#endif

namespace tessomat {

void keep_loaded_libraries() {
#if defined(__unix__) && !defined(__APPLE__)
    static std::set<std::string> kept;
    std::set<std::string> loaded;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *names) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                static_cast<std::set<std::string> *>(names)->insert(info->dlpi_name);
            return 0;
        },
        &loaded);
    for (const std::string &name : loaded) {
        // RTLD_NOLOAD: a reference on what is loaded, never a load of its own.
        if (kept.count(name) == 0 && dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD) != nullptr)
            kept.insert(name);
    }
#endif
}

}  // namespace tessomat
