// tessomat._engine: what Python reaches of the engine beside tessomat_ext's
// fixed contents.  It imports tessomat_ext first, so that the UIntVector and
// Automata types it takes and returns are those of tessomat_ext.
#include "bindings/strict_int.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "bindings/bindings.hpp"
#include "bindings/exception_translation.hpp"
#include "bindings/gpu_call.hpp"
#include "context/egl_devices.hpp"
#include "context/offscreen.hpp"
#include "core/automata.hpp"
#include "core/limits.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace {

nb::object text_or_none(const std::string &text) {
    return text.empty() ? nb::none() : nb::object(nb::str(text.c_str()));
}

nb::dict compute_context() {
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
    result["device"] = info.device < 0 ? nb::none() : nb::object(nb::int_(info.device));
    result["vendor"] = info.vendor;
    result["renderer"] = info.renderer;
    result["version"] = info.version;
    return result;
}

nb::list devices() {
    std::string problem;
    std::vector<tessomat::EglDevice> found;
    {
        auto gpu = tessomat::bindings::lock_gpu();
        nb::gil_scoped_release released;
        found = tessomat::egl_devices(problem);
    }
    nb::list result;
    for (const tessomat::EglDevice &device : found) {
        nb::dict entry;
        entry["index"] = device.index;
        entry["software"] = device.software;
        entry["vendor"] = text_or_none(device.vendor);
        entry["renderer"] = text_or_none(device.renderer);
        entry["drm_file"] = text_or_none(device.drm_file);
        result.append(entry);
    }
    return result;
}

}  // namespace

NB_MODULE(_engine, m) {
    nb::module_::import_("tessomat_ext");
    tessomat::bindings::register_exception_translation();

    m.def("compute_context", &compute_context,
          "the off-screen OpenGL context that compute uses, made if there is none yet: a dict "
          "of platform, device (the EGL device's number, or None), vendor, renderer and version");
    m.def("devices", &devices,
          "the devices of EGL's device platform, in the order TESSOMAT_EGL_DEVICE numbers them: "
          "dicts of index, software, and vendor, renderer and drm_file (None where the device "
          "cannot tell); empty when EGL has no device platform");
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
    tessomat::bindings::bind_neighbourhood_programs(m);
    tessomat::bindings::bind_soups(m);
    tessomat::bindings::bind_native(m);

    m.doc() = "The engine's functions, constants and Batch beside the tessomat_ext module";
}
