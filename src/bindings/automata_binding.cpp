#include "bindings/strict_int.hpp"

#include <nanobind/nanobind.h>

#include <cstdint>
#include <mutex>

#include "bindings/bindings.hpp"
#include "core/automata.hpp"
#include "drivers/gpu_lock.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace tessomat::bindings {

namespace {

using tessomat::Automata;
using tessomat::CellVector;

// The GPU lock, taken with the interpreter lock released so that a thread
// waiting for the GPU never keeps the thread that holds it from Python.
std::unique_lock<std::mutex> lock_gpu() {
    std::unique_lock<std::mutex> lock(gpu_mutex(), std::defer_lock);
    nb::gil_scoped_release released;
    lock.lock();
    return lock;
}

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
        status = automata.compute(static_cast<uint64_t>(generations), [] {
            nb::gil_scoped_acquire acquired;
            return PyErr_CheckSignals() != 0;
        });
    }
    switch (status.code) {
    case ComputeStatus::kDone:
        return;
    case ComputeStatus::kRefused:
        throw nb::value_error(status.message.c_str());
    case ComputeStatus::kNoContext:
        throw std::runtime_error(status.message);
    case ComputeStatus::kInterrupted:
        throw nb::python_error();  // the exception the signal handler raised
    }
}

}  // namespace

void bind_automata(nb::module_ &m) {
    nb::class_<Automata>(m, "Automata")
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
             "compute generations without a window, leaving the last one in output");
}

}  // namespace tessomat::bindings
