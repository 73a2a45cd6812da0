// The numpy arrays the bindings take and give: contiguous uint8 cells,
// tables and stacks of grids, and arrays the bindings own and hand to numpy.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstdint>

namespace tessomat::bindings {

namespace nb = nanobind;

using Table = nb::ndarray<const uint8_t, nb::ndim<1>, nb::c_contig, nb::device::cpu>;
using Tables = nb::ndarray<const uint8_t, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
using Grid = nb::ndarray<const uint8_t, nb::ndim<2>, nb::c_contig, nb::device::cpu>;
using Grids = nb::ndarray<const uint8_t, nb::ndim<3>, nb::c_contig, nb::device::cpu>;
using OwnedGrid = nb::ndarray<nb::numpy, uint8_t, nb::ndim<2>>;
using OwnedGrids = nb::ndarray<nb::numpy, uint8_t, nb::ndim<3>>;

}  // namespace tessomat::bindings
