// Where the `glfw` package from PyPI keeps its GLFW builds, told to the engine
// as the module is imported.  Looking the package up does not import it, and
// a lookup that fails leaves the engine with the system's library path alone.
#include <nanobind/nanobind.h>

#include <exception>
#include <string>

#include "bindings/bindings.hpp"
#include "context/glfw_library.hpp"

namespace nb = nanobind;

namespace tessomat::bindings {

void find_glfw_package() {
    try {
        nb::object spec = nb::module_::import_("importlib.util").attr("find_spec")("glfw");
        if (spec.is_none())
            return;
        nb::object locations = spec.attr("submodule_search_locations");
        if (locations.is_none())
            return;
        for (nb::handle location : locations)
            add_glfw_package_directory(nb::str(location).c_str());
    } catch (const std::exception &) {
        // A broken or unreadable installation of the package: not searched.
    }
}

}  // namespace tessomat::bindings
