#include "bindings/strict_int.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bindings/arguments.hpp"
#include "bindings/array_types.hpp"
#include "bindings/bindings.hpp"
#include "bindings/gpu_call.hpp"
#include "core/limits.hpp"
#include "drivers/batch_compute.hpp"
#include "drivers/gpu_lock.hpp"
#include "engine/tile_statistics.hpp"
#include "ranking/neighbourhood.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace tessomat::bindings {

namespace {


// The values of `values` as a numpy array of `shape`, which then owns them.
template <typename T>
nb::ndarray<nb::numpy, T> owned_array(std::vector<T> &&values,
                                      std::initializer_list<size_t> shape) {
    auto *held = new std::vector<T>(std::move(values));
    nb::capsule owner(held, [](void *p) noexcept { delete static_cast<std::vector<T> *>(p); });
    return nb::ndarray<nb::numpy, T>(held->data(), shape, owner);
}

// N automata of one size and state count, computed together on the GPU.
class Batch {
public:
    Batch(Tables rules, uint32_t states, uint32_t width, uint32_t height, Grids cells,
          uint32_t largest_side)
        : count_(static_cast<uint32_t>(cells.shape(0))), width_(width), height_(height),
          states_(states) {
        if (states < 1 || states > static_cast<uint32_t>(kMaxStates))
            throw nb::value_error(("states must be from 1 to " + std::to_string(kMaxStates) +
                                   ", not " + std::to_string(states))
                                      .c_str());
        const size_t entries = static_cast<size_t>(states) * max_index(states);
        if (rules.shape(0) != cells.shape(0) || rules.shape(1) != entries)
            throw nb::value_error(("rules must have shape (" + std::to_string(cells.shape(0)) +
                                   ", " + std::to_string(entries) + ")")
                                      .c_str());
        if (cells.shape(1) != height || cells.shape(2) != width)
            throw nb::value_error(("cells must have shape (N, " + std::to_string(height) + ", " +
                                   std::to_string(width) + ")")
                                      .c_str());
        BatchRequest request{count_, width, height, states, rules.data(), cells.data(),
                             largest_side};
        call_on_gpu([&] {
            ComputeStatus status;
            run_ = BatchRun::start(request, status);
            return status;
        });
    }

    ~Batch() {
        if (forked_child_problem() != nullptr) {
            // Textures of the parent's context, which a forked child cannot
            // reach: the process lets go of them without a GL call.
            (void)run_.release();
            return;
        }
        auto gpu = lock_gpu();
        nb::gil_scoped_release released;
        run_.reset();
    }

    void compute(nb::handle value) {
        const uint64_t generations = generations_of(value);
        call_on_gpu([&] { return run_->step(generations, python_interrupted); });
    }

    OwnedGrids read() {
        const size_t size = static_cast<size_t>(count_) * width_ * height_;
        auto *cells = new uint8_t[size ? size : 1];
        nb::capsule owner(cells, [](void *p) noexcept { delete[] static_cast<uint8_t *>(p); });
        call_on_gpu([&] { return run_->read(cells); });
        return OwnedGrids(cells, {count_, height_, width_}, owner);
    }

    void write(int64_t index, Grid cells) {
        if (index < 0 || index >= static_cast<int64_t>(count_))
            throw nb::index_error(("index " + std::to_string(index) + " is not that of one of the " +
                                   std::to_string(count_) + " automata")
                                      .c_str());
        if (cells.shape(0) != height_ || cells.shape(1) != width_)
            throw nb::value_error(("cells must have shape (" + std::to_string(height_) + ", " +
                                   std::to_string(width_) + ")")
                                      .c_str());
        const size_t size = static_cast<size_t>(width_) * height_;
        for (size_t c = 0; c < size; ++c)
            if (cells.data()[c] >= states_)
                throw nb::value_error(("cell " + std::to_string(c) + " is " +
                                       std::to_string(cells.data()[c]) + ", but states are 0 to " +
                                       std::to_string(states_ - 1))
                                          .c_str());
        call_on_gpu([&] { return run_->write(static_cast<uint32_t>(index), cells.data()); });
    }

    nb::tuple statistics(bool profiles, bool counts) {
        TileStatistics out;
        const unsigned measures = (profiles ? kProfiles : 0u) | (counts ? kCounts : 0u);
        call_on_gpu([&] { return run_->measure(measures, out); });
        nb::object none = nb::none();
        return nb::make_tuple(
            profiles ? nb::cast(owned_array(std::move(out.rows), {count_, height_, kRowValues}))
                     : none,
            profiles ? nb::cast(owned_array(std::move(out.columns), {count_, width_})) : none,
            counts ? nb::cast(owned_array(std::move(out.census), {count_, states_})) : none,
            counts ? nb::cast(owned_array(std::move(out.changed), {count_})) : none);
    }

    void mark() {
        call_on_gpu([&] { return run_->mark(); });
    }

    uint64_t generation() const { return run_->generation(); }
    size_t textures() const { return run_->textures(); }
    bool packed() const { return run_->packed(); }

private:
    uint32_t count_, width_, height_, states_;
    std::unique_ptr<BatchRun> run_;
};

}  // namespace

void bind_batch(nb::module_ &m) {
    nb::class_<Batch>(m, "Batch",
                      "N automata of one size and state count, each with its own rule table "
                      "and start grid, computed together in one pass per generation")
        .def(nb::init<Tables, uint32_t, uint32_t, uint32_t, Grids, uint32_t>(),
             nb::arg("rules").noconvert(), "states"_a, "width"_a, "height"_a,
             nb::arg("cells").noconvert(), "largest_side"_a = 0,
             "rules: (N, states * max_index(states)) uint8 tables; cells: (N, height, width) "
             "uint8 grids, row 0 first; both C-contiguous, never converted; largest_side: "
             "plan textures of at most this side (0: what the GPU allows)")
        .def_static(
            "check_size",
            [](uint32_t states, uint32_t width, uint32_t height, uint32_t largest_side) {
                const BatchRequest request{1, width, height, states, nullptr, nullptr,
                                           largest_side};
                call_on_gpu([&] { return BatchRun::check_size(request); });
            },
            "states"_a, "width"_a, "height"_a, "largest_side"_a = 0,
            "raises ValueError when a grid of width x height cells with a rule of `states` "
            "states does not fit in a texture, before any grid is made")
        // Reached only when an array is not exactly what the first overload
        // takes: says which, in one line.
        .def(
            "__init__",
            [](Batch *, nb::handle rules, uint32_t, uint32_t, uint32_t, nb::handle cells,
               uint32_t) {
                check_array<Tables>("rules", rules, 2);
                check_array<Grids>("cells", cells, 3);
                throw nb::type_error("rules and cells must be C-contiguous uint8 arrays");
            },
            "rules"_a, "states"_a, "width"_a, "height"_a, "cells"_a, "largest_side"_a = 0)
        .def("compute", &Batch::compute, nb::arg("generations").none(),
             "compute generations of every automaton without a window")
        .def("read", &Batch::read, "the current grids, shape (N, height, width), row 0 first")
        .def("write", &Batch::write, "index"_a, nb::arg("cells").noconvert(),
             "replace automaton `index`'s grid with cells, a C-contiguous uint8 array of shape "
             "(height, width), row 0 first; the others go on as they were")
        .def(
            "write",
            [](Batch &, int64_t, nb::handle cells) {
                check_array<Grid>("cells", cells, 2);
                throw nb::type_error("cells must be a C-contiguous uint8 array");
            },
            "index"_a, "cells"_a)
        .def("statistics", &Batch::statistics, "profiles"_a = true, "counts"_a = true,
             "(rows, columns, census, changed) of the current grids, measured on the GPU; "
             "with profiles: rows, shape (N, height, 3) uint32, per row (row 0 first) two "
             "hash words and its non-zero cells, and columns, shape (N, width), each column's "
             "non-zero cells; with counts: census, shape (N, states), the cells in each "
             "state, and changed, shape (N,), the cells changed since the last mark(); None "
             "for what is not asked for")
        .def("mark", &Batch::mark,
             "remember the current grids: statistics() counts changed cells against them")
        .def_prop_ro("generation", &Batch::generation, "generations computed so far")
        .def_prop_ro("textures", &Batch::textures, "state textures the batch is split over")
        .def_prop_ro("packed", &Batch::packed,
                     "whether the grids are held 32 cells to a word (two states)");
}

}  // namespace tessomat::bindings
