// The native engine's whole-grid batches (native/dense/), which need no
// OpenGL: tessomat._engine.NativeBatch.
#include "bindings/strict_int.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "bindings/array_types.hpp"
#include "bindings/bindings.hpp"
#include "bindings/gpu_call.hpp"
#include "native/dense/dense_batch.hpp"
#include "native/isa.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace tessomat::bindings {

namespace {


// Steps many equally sized grids, each with its own rule table, on processor threads. Two locks
// order the calls: the GIL is released first and mutex_ taken second, so a Python thread waiting
// for its turn does not hold up the interpreter. Since the lock is declared after the release, it
// is also let go before the GIL is waited for again.
class NativeBatch {
public:
    NativeBatch(const std::string &kind, Tables tables, uint32_t states, uint32_t width,
                uint32_t height, Grids cells, uint32_t threads, bool packed) {
        // The checks run from cheap to detailed, and each relies on the one before: the rule must
        // be known before its table length is, and the shapes must match before anything reads
        // cells through a bare pointer.
        std::string problem;
        if (!native::dense_rule_of(kind, states, rule_, problem))
            throw nb::value_error(problem.c_str());
        // The number of table entries one automaton needs, which follows from the kind and state
        // count just resolved into rule_.
        const uint64_t entries = rule_.entries();
        if (tables.shape(0) != cells.shape(0) || tables.shape(1) != entries)
            throw nb::value_error(("tables must have shape (" + std::to_string(cells.shape(0)) +
                                   ", " + std::to_string(entries) + ")")
                                      .c_str());
        if (cells.shape(1) != height || cells.shape(2) != width)
            throw nb::value_error(("cells must have shape (N, " + std::to_string(height) + ", " +
                                   std::to_string(width) + ")")
                                      .c_str());
        const auto count = static_cast<uint32_t>(cells.shape(0));
        // This check receives only counts and raw pointers, not array shapes, so the two shape
        // tests above must already have passed.
        problem = native::dense_request_problem(rule_, count, width, height, tables.data(),
                                                cells.data());
        if (!problem.empty())
            throw nb::value_error(problem.c_str());
        // No Python object is touched from here on. The release ends before the array parameters
        // are dropped, so the GIL is held again by then.
        nb::gil_scoped_release released;
        batch_ = std::make_unique<native::DenseBatch>(rule_, count, width, height, tables.data(),
                                                      cells.data(), threads, packed);
        width_ = width;
        height_ = height;
    }

    // Zero generations pass the check, and a negative count is refused before the cast to
    // unsigned, which would turn -1 into 2^64 - 1.
    void compute(int64_t generations) {
        if (generations < 0)
            throw nb::value_error("generations must be at least 0");
        bool done;
        {
            nb::gil_scoped_release released;
            std::lock_guard<std::mutex> lock(mutex_);
            done = batch_->step(static_cast<uint64_t>(generations), python_interrupted);
        }
        // A false result means python_interrupted stopped the step with a Python error pending. It
        // is raised outside the block because python_error fetches that error and needs the GIL.
        if (!done)
            throw nb::python_error();
    }

    OwnedGrids read() {
        const uint32_t count = batch_->count();
        // Widened before multiplying, since a 65536 x 65536 grid would wrap to 0 in 32 bits.
        const size_t size = size_t{width_} * height_;
        // An empty result still gets one byte, so the array has a real address.
        auto *cells = new uint8_t[count * size ? count * size : 1];
        // The capsule takes ownership before any cells are read, so the buffer is freed even if a
        // later step throws; afterwards it lives as long as the NumPy array.
        nb::capsule owner(cells, [](void *p) noexcept { delete[] static_cast<uint8_t *>(p); });
        {
            nb::gil_scoped_release released;
            std::lock_guard<std::mutex> lock(mutex_);
            // Grids lie one after another: with 3 x 4 cells, grid 1 starts at byte 12. The lock
            // covers the whole loop, so no step or write through this object falls between two
            // grids.
            for (uint32_t g = 0; g < count; ++g)
                batch_->read(g, cells + g * size);
        }
        return OwnedGrids(cells, {count, height_, width_}, owner);
    }

    // The index is signed so that -1 reaches the range test and is named in the error.
    void write(int64_t index, Grid cells) {
        const uint32_t count = batch_->count();
        if (index < 0 || index >= static_cast<int64_t>(count))
            throw nb::index_error(("index " + std::to_string(index) + " is not that of one of the " +
                                   std::to_string(count) + " automata")
                                      .c_str());
        if (cells.shape(0) != height_ || cells.shape(1) != width_)
            throw nb::value_error(("cells must have shape (" + std::to_string(height_) + ", " +
                                   std::to_string(width_) + ")")
                                      .c_str());
        const size_t size = size_t{width_} * height_;
        // The whole grid is checked before the batch is touched, so a refused grid changes
        // nothing. With 3 states, a cell of 3 is refused as outside 0 to 2.
        for (size_t c = 0; c < size; ++c)
            if (cells.data()[c] >= rule_.states)
                throw nb::value_error(("cell " + std::to_string(c) + " is " +
                                       std::to_string(cells.data()[c]) + ", but states are 0 to " +
                                       std::to_string(rule_.states - 1))
                                          .c_str());
        nb::gil_scoped_release released;
        std::lock_guard<std::mutex> lock(mutex_);
        batch_->write(static_cast<uint32_t>(index), cells.data());
    }

    uint64_t generation() const { return batch_->generation(); }
    uint32_t threads() const { return batch_->threads(); }
    std::string kernel() const { return batch_->kernel(); }

private:
    native::DenseRule rule_;
    // Kept for checking shapes in write and sizing the buffer in read; set once by the
    // constructor.
    uint32_t width_ = 0, height_ = 0;
    std::unique_ptr<native::DenseBatch> batch_;
    // Threads of Python take turns, as they do on the GPU.
    std::mutex mutex_;
};

}  // namespace

void bind_native(nb::module_ &m) {
    nb::class_<NativeBatch>(
        m, "NativeBatch",
        "N automata of one size, kind and state count computed on the processor, without "
        "OpenGL: rules of Moore counts (the rule tables of Automata), of the 3 x 3 block or of "
        "the von Neumann or hexagonal neighbours, each with its own table and start grid")
        .def(nb::init<const std::string &, Tables, uint32_t, uint32_t, uint32_t, Grids,
                      uint32_t, bool>(),
             "kind"_a, "tables"_a, "states"_a, "width"_a, "height"_a, "cells"_a,
             "threads"_a = 0, "packed"_a = true,
             "kind: 'Moore', 'block', 'vonNeumann' or 'hexagonal'; tables and cells as "
             "NeighbourhoodBatch takes them (Moore: (N, states x max_index(states))); threads: "
             "0 for one per core; packed: False keeps rules of live cells alone a byte per "
             "cell instead of bit-packed")
        .def("compute", &NativeBatch::compute, "generations"_a,
             "computes `generations` generations of every automaton")
        .def("read", &NativeBatch::read, "the grids, shape (N, height, width), row 0 first")
        .def("write", &NativeBatch::write, "index"_a, "cells"_a,
             "replaces the grid of automaton `index` with `cells` (height, width)")
        .def_prop_ro("generation", &NativeBatch::generation,
                     "generations computed since the start grids")
        .def_prop_ro("threads", &NativeBatch::threads, "threads that share the work")
        .def_prop_ro("kernel", &NativeBatch::kernel,
                     "the kernels that step the grids and their instruction set, such as "
                     "'bytes/avx2'");
    m.def(
        "native_isa", [] { return std::string(native::isa_name(native::chosen_isa())); },
        "the instruction set whose kernels the native engine runs: avx2 or baseline");
    m.def("native_threads", &native::default_threads,
          "threads a NativeBatch shares its work over unless told: one per core");
}

}  // namespace tessomat::bindings
