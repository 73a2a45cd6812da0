// Arguments the batch classes take from Python, checked strictly and refused
// in one line: arrays are never converted (a conversion would read 257 as 1
// and 1.7 as 1), and a count of generations is a whole number in range.
#pragma once

#include "bindings/strict_int.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstdint>
#include <string>

namespace tessomat::bindings {

// Refuses, in one line, an argument that is not the C-contiguous uint8 array
// of `ndim` dimensions that `Array` takes.
template <typename Array>
void check_array(const char *name, nanobind::handle value, int ndim) {
    namespace nb = nanobind;
    Array array;
    if (nb::try_cast(value, array, false))
        return;
    std::string what = nb::type_name(value.type()).c_str();
    if (nb::hasattr(value, "dtype") && nb::hasattr(value, "ndim")) {
        const nb::object dimensions = value.attr("ndim"), dtype = value.attr("dtype");
        what = "a " + std::string(nb::str(nb::handle(dimensions)).c_str()) + "-D array of " +
               nb::str(nb::handle(dtype)).c_str();
        if (nb::hasattr(value, "flags") && !nb::cast<bool>(value.attr("flags")["C_CONTIGUOUS"]))
            what += " that is not C-contiguous";
    }
    throw nb::type_error((std::string(name) + " must be a C-contiguous " + std::to_string(ndim) +
                          "-D uint8 array, not " + what)
                             .c_str());
}

// A count of generations: TypeError for what is not a whole number,
// ValueError for one below 0 or beyond 64 bits.
inline uint64_t generations_of(nanobind::handle value) {
    namespace nb = nanobind;
    PyObject *o = value.ptr();
    if (PyFloat_Check(o) || !PyIndex_Check(o))
        throw nb::type_error(
            (std::string("generations must be a whole number, not ") + Py_TYPE(o)->tp_name)
                .c_str());
    int64_t generations = 0;
    if (!nb::try_cast<int64_t>(value, generations)) {
        const std::string shown = nb::repr(value).c_str();
        if (shown.rfind('-', 0) == 0)
            throw nb::value_error("generations must be at least 0");
        throw nb::value_error(
            ("generations must be at most " + std::to_string(INT64_MAX) + ", not " +
             (shown.size() > 40 ? shown.substr(0, 20) + "..." : shown))
                .c_str());
    }
    if (generations < 0)
        throw nb::value_error("generations must be at least 0");
    return static_cast<uint64_t>(generations);
}

}  // namespace tessomat::bindings
