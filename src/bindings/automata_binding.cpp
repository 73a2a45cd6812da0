#include <nanobind/nanobind.h>

#include <cstdint>

#include "bindings/bindings.hpp"
#include "engine/automata.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace tessomat::bindings {

void bind_automata(nb::module_ &m) {
    using tessomat::Automata;
    using tessomat::CellVector;

    nb::class_<Automata>(m, "Automata")
        .def(nb::init<const CellVector &, uint32_t>(), "rule"_a, "states"_a)
        .def(nb::init<const CellVector &, uint32_t, uint32_t, uint32_t>(), "rule"_a, "states"_a,
             "sim_width"_a, "sim_height"_a)
        .def("run", nb::overload_cast<>(&Automata::run), "run simulation indefinitely")
        .def("run", nb::overload_cast<int>(&Automata::run), "iterations"_a,
             "run simulation for set iterations, then stop")
        .def_rw("states", &Automata::states)
        .def_rw("input", &Automata::input)
        .def_ro("output", &Automata::output)
        .def_rw("sim_width", &Automata::sim_width)
        .def_rw("sim_height", &Automata::sim_height);
}

}  // namespace tessomat::bindings
