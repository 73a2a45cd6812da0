#include "bindings/strict_int.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <cstdint>
#include <array>
#include <cstring>
#include <mutex>
#include <string>

#include "bindings/bindings.hpp"
#include "bindings/gpu_call.hpp"
#include "core/automata.hpp"
#include "core/limits.hpp"
#include "drivers/gpu_lock.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace tessomat::bindings {

namespace {

using tessomat::Automata;
using tessomat::CellVector;

int run_until_closed(Automata &automata) {
    return run_stoppable([&] { return automata.run(); });
}

int run_bounded(Automata &automata, int iterations) {
    return run_stoppable([&] { return automata.run(iterations); });
}

void compute(Automata &automata, int64_t generations) {
    if (generations < 0)
        throw nb::value_error("generations must be at least 0");
    // The GPU works without the interpreter lock; between batches the lock is
    // taken back just long enough to see whether Ctrl-C was pressed.
    call_on_gpu([&] {
        return automata.compute(static_cast<uint64_t>(generations), python_interrupted);
    });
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

// The palette as Python sees it: 14 (red, green, blue) tuples.
nb::tuple get_palette(const Automata &automata) {
    nb::list colours;
    for (int s = 0; s < kPaletteSize; ++s)
        colours.append(nb::make_tuple(automata.palette[3 * s], automata.palette[3 * s + 1],
                                      automata.palette[3 * s + 2]));
    return nb::tuple(colours);
}

// Takes exactly 14 colours, each three whole numbers 0 to 255; a wrong count
// or value raises ValueError, a wrong type TypeError, and the palette stays.
void set_palette(Automata &automata, nb::handle value) {
    const std::string wanted = "palette must be " + std::to_string(kPaletteSize) +
                               " colours (red, green, blue), each 0 to 255";
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
        !PySequence_Check(value.ptr()))
        throw nb::type_error((wanted + ", not " + Py_TYPE(value.ptr())->tp_name).c_str());
    nb::sequence colours = nb::borrow<nb::sequence>(value);
    if (nb::len(colours) != static_cast<size_t>(kPaletteSize))
        throw nb::value_error((wanted + ", not " + std::to_string(nb::len(colours)) +
                               " colours").c_str());
    std::array<uint8_t, 3 * kPaletteSize> palette{};
    for (int s = 0; s < kPaletteSize; ++s) {
        nb::object colour = colours[s];
        if (PyUnicode_Check(colour.ptr()) || !PySequence_Check(colour.ptr()) ||
            nb::len(colour) != 3)
            throw nb::value_error((wanted + "; colour " + std::to_string(s) + " is " +
                                   nb::repr(colour).c_str()).c_str());
        for (int c = 0; c < 3; ++c) {
            nb::object channel = colour[c];
            int64_t level = -1;
            if (PyFloat_Check(channel.ptr()) || !PyIndex_Check(channel.ptr()))
                throw nb::type_error((wanted + "; colour " + std::to_string(s) + " holds " +
                                      nb::repr(channel).c_str()).c_str());
            if (!nb::try_cast<int64_t>(channel, level) || level < 0 || level > 255)
                throw nb::value_error((wanted + "; colour " + std::to_string(s) + " holds " +
                                       nb::repr(channel).c_str()).c_str());
            palette[3 * s + c] = static_cast<uint8_t>(level);
        }
    }
    automata.palette = palette;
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
        .def_prop_rw("palette", &get_palette, &set_palette, nb::arg("value").none(),
                     "the window's colour of each state: 14 (red, green, blue) tuples, 0 to "
                     "255; PALETTE by default")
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
    cls.def_rw("rule_name", &Automata::rule_name,
               "the rule named in the header of the RLE that the window's editor copies to "
               "the clipboard ('' for none)");
    def_flag<&Automata::hexagonal>(
        cls, "hexagonal",
        "whether the window draws the cells as hexagons, as a hexagonal rule's are drawn");
}

}  // namespace tessomat::bindings
