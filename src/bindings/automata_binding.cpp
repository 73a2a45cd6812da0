#include "bindings/strict_int.hpp"

#include <nanobind/nanobind.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "bindings/bindings.hpp"
#include "bindings/gpu_call.hpp"
#include "core/automata.hpp"
#include "drivers/gpu_lock.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace tessomat::bindings {

namespace {

using tessomat::Automata;
using tessomat::CellVector;

int run_until_closed(Automata &automata) {
    auto gpu = lock_gpu();
    return automata.run();
}

int run_bounded(Automata &automata, int iterations) {
    auto gpu = lock_gpu();
    return automata.run(iterations);
}

void compute(Automata &automata, int64_t generations) {
    if (generations < 0)
        throw nb::value_error("generations must be at least 0");
    ComputeStatus status;
    {
        // The GPU works without the interpreter lock; between batches the
        // lock is taken back just long enough to see whether Ctrl-C was pressed.
        auto gpu = lock_gpu();
        nb::gil_scoped_release released;
        status = automata.compute(static_cast<uint64_t>(generations), python_interrupted);
    }
    raise_unless_done(status);
}

// A flag is True or False (numpy's bool too); 0, 1, None or "yes" are refused
// rather than read as a truth value, as a mistyped setting is likelier than a
// meant one.
bool strict_flag(nb::handle value, const char *name) {
    PyObject *o = value.ptr();
    const char *type = Py_TYPE(o)->tp_name;
    if (PyBool_Check(o) || std::strcmp(type, "numpy.bool") == 0 ||
        std::strcmp(type, "numpy.bool_") == 0)
        return PyObject_IsTrue(o) == 1;
    throw nb::type_error(
        (std::string(name) + " must be True or False, not " + type).c_str());
}

template <bool Automata::*Field>
void def_flag(nb::class_<Automata> &cls, const char *name, const char *doc) {
    cls.def_prop_rw(
        name, [](const Automata &a) { return a.*Field; },
        [name](Automata &a, nb::handle value) { a.*Field = strict_flag(value, name); },
        nb::arg("value").none(), doc);
}

void set_generations_per_frame(Automata &automata, nb::handle value) {
    const std::string range = "generations_per_frame must be a whole number from 1 to " +
                              std::to_string(kMaxGenerationsPerFrame);
    PyObject *o = value.ptr();
    if (PyFloat_Check(o) || !PyIndex_Check(o))
        throw nb::type_error((range + ", not " + Py_TYPE(o)->tp_name).c_str());
    int64_t speed = 0;
    // An integer too large for 64 bits is out of range as well.
    if (!nb::try_cast<int64_t>(value, speed) || speed < 1 || speed > kMaxGenerationsPerFrame)
        throw nb::value_error((range + ", not " + nb::repr(value).c_str()).c_str());
    automata.generations_per_frame = static_cast<uint32_t>(speed);
}

}  // namespace

void bind_automata(nb::module_ &m) {
    auto cls = nb::class_<Automata>(m, "Automata");
    cls
        .def(nb::init<const CellVector &, uint32_t>(), "rule"_a, "states"_a)
        .def(nb::init<const CellVector &, uint32_t, uint32_t, uint32_t>(), "rule"_a, "states"_a,
             "sim_width"_a, "sim_height"_a)
        .def("run", &run_until_closed, "run simulation indefinitely")
        .def("run", &run_bounded, "iterations"_a, "run simulation for set iterations, then stop")
        .def_rw("states", &Automata::states)
        .def_rw("input", &Automata::input)
        .def_ro("output", &Automata::output)
        .def_rw("sim_width", &Automata::sim_width)
        .def_rw("sim_height", &Automata::sim_height)
        .def("compute", &compute, "generations"_a,
             "compute generations without a window, leaving the last one in output")
        .def_prop_rw(
            "generations_per_frame", [](const Automata &a) { return a.generations_per_frame; },
            &set_generations_per_frame, nb::arg("value").none(),
            "generations a run computes per displayed frame at its start, 1 to 4096; "
            "+ and - change it in the window")
        .def_ro("generation", &Automata::generation,
                "generations the last run or computation computed: a run counts until its "
                "window closed or it read back");
    def_flag<&Automata::start_paused>(cls, "start_paused",
                                      "whether a run's window opens paused (Space resumes)");
    def_flag<&Automata::status_in_title>(
        cls, "status_in_title",
        "whether the window title also shows the generation, the speed and the pause");
    def_flag<&Automata::read_back_on_close>(
        cls, "read_back_on_close",
        "whether closing the window (or Escape) reads the grid back into output");
}

}  // namespace tessomat::bindings
