// Registration steps of the tessomat_ext and tessomat._engine modules.
#pragma once

#include <nanobind/nanobind.h>

namespace tessomat::bindings {

void bind_uint_vector(nanobind::module_ &m);
void bind_automata(nanobind::module_ &m);
void bind_batch(nanobind::module_ &m);
// NeighbourhoodBatch, and run_window: the window over the same rules.
void bind_neighbourhood_programs(nanobind::module_ &m);
// SoupRunner and soup_growth: the native soup engine.
void bind_soups(nanobind::module_ &m);
// NativeBatch: whole grids on the processor (native/dense/).
void bind_native(nanobind::module_ &m);
void find_glfw_package();

}  // namespace tessomat::bindings
