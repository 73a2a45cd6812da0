#include "bindings/strict_int.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/array.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>

#include <cstdint>

#include "bindings/bindings.hpp"
#include "bindings/gpu_call.hpp"
#include "context/offscreen.hpp"
#include "core/automata.hpp"
#include "core/limits.hpp"
#include "ranking/neighbourhood.hpp"

namespace nb = nanobind;
using namespace nb::literals;

NB_MODULE(tessomat_ext, m) {
    tessomat::bindings::bind_uint_vector(m);
    tessomat::bindings::bind_automata(m);

    m.def(
        "vec_to_list",
        [](const tessomat::CellVector &vector) {
            // Filled in place: one Python int per element, no intermediate copy.
            PyObject *list = PyList_New(static_cast<Py_ssize_t>(vector.size()));
            if (!list)
                throw nb::python_error();
            nb::list result = nb::steal<nb::list>(list);
            for (size_t i = 0; i < vector.size(); ++i) {
                PyObject *value = PyLong_FromUnsignedLong(vector[i]);
                if (!value)
                    throw nb::python_error();
                PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), value);
            }
            return result;
        },
        "vector"_a, "returns a list for given vector(to convert output)");
    m.def("max_index", &tessomat::max_index, "returns max no of indices for given no. of states");
    m.def(
        "get_index",
        [](const tessomat::NeighbourCounts &neighbours, uint32_t states) {
            // The ranking reads one count per state: more states than counts
            // would read past them, and take minutes on the way.
            if (states < 1 || states > static_cast<uint32_t>(tessomat::kMaxStates))
                throw nb::value_error(("states must be from 1 to " +
                                       std::to_string(tessomat::kMaxStates) + ", not " +
                                       std::to_string(states))
                                          .c_str());
            return tessomat::get_index(neighbours, states);
        },
          "returns the index for given neighbours(list of size 14) and max states");

    // Added after the functions above, whose order is fixed.
    m.def(
        "compute_context",
        [] {
            std::string problem;
            tessomat::ContextInfo info;
            {
                auto gpu = tessomat::bindings::lock_gpu();
                nb::gil_scoped_release released;
                tessomat::OffscreenContext *context = tessomat::OffscreenContext::get(problem);
                if (context == nullptr)
                    throw std::runtime_error(problem);
                info = context->info();
            }
            nb::dict result;
            result["platform"] = info.platform;
            result["vendor"] = info.vendor;
            result["renderer"] = info.renderer;
            result["version"] = info.version;
            return result;
        },
        "the off-screen OpenGL context that compute uses, made if there is none yet: "
        "a dict of platform, vendor, renderer and version");
    // Grids between numpy and the engine at the speed of a copy, rather than
    // one Python int per cell.
    m.def(
        "vec_to_array",
        [](const tessomat::CellVector &vector) {
            auto *copy = new tessomat::CellVector(vector);
            nb::capsule owner(copy, [](void *p) noexcept {
                delete static_cast<tessomat::CellVector *>(p);
            });
            return nb::ndarray<nb::numpy, uint32_t, nb::ndim<1>>(copy->data(), {copy->size()},
                                                                 owner);
        },
        "vector"_a, "a copy of the vector as a one-dimensional numpy array of uint32");
    m.def(
        "array_to_vec",
        [](nb::ndarray<const uint32_t, nb::ndim<1>, nb::c_contig, nb::device::cpu> array) {
            return tessomat::CellVector(array.data(), array.data() + array.shape(0));
        },
        // No conversion: a float array would be truncated on the way.
        nb::arg("array").noconvert(),
        "a UIntVector holding the values of a contiguous one-dimensional uint32 array");
    m.attr("MAX_STATES") = tessomat::kMaxStates;
    nb::list palette;
    for (int s = 0; s < tessomat::kPaletteSize; ++s)
        palette.append(nb::make_tuple(tessomat::kPalette[3 * s], tessomat::kPalette[3 * s + 1],
                                      tessomat::kPalette[3 * s + 2]));
    m.attr("PALETTE") = nb::tuple(palette);
    tessomat::bindings::bind_batch(m);
    tessomat::bindings::find_glfw_package();

    m.doc() = "A GPU Accelerated Cellular Automata Library";
}
