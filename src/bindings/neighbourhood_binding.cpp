/*
 * Runs rules of small neighbourhoods on the GPU for Python, either as a batch of grids without a
 * window or as one Automata in its window. Both ways turn the kind name into a NeighbourhoodRule,
 * add a checked topology and compare the table's length with what that rule needs before any GPU
 * work starts. A batch then keeps one NeighbourhoodRun for its lifetime, and its calls reach that
 * run through call_on_gpu, except for the destructor, which takes the GPU lock itself. Second
 * overloads of the constructor and of write exist only to explain arrays that the first ones
 * refuse.
 */
#include "bindings/strict_int.hpp"

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bindings/arguments.hpp"
#include "bindings/array_types.hpp"
#include "bindings/bindings.hpp"
#include "bindings/gpu_call.hpp"
#include "core/limits.hpp"
#include "drivers/neighbourhood_compute.hpp"
#include "drivers/neighbourhood_window.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace tessomat::bindings {

namespace {


// A default rule already describes the block, so that kind returns early. The others clear block
// and pick a mask, with Moore keeping the default one. The state count is stored unchecked, so
// callers test its range before they ask for entries().
NeighbourhoodRule rule_of(const std::string &kind, uint32_t states) {
    NeighbourhoodRule rule;
    rule.states = states;
    if (kind == "block")
        return rule;
    rule.block = false;
    if (kind == "vonNeumann")
        rule.mask = kVonNeumannMask;
    else if (kind == "hexagonal")
        rule.mask = kHexagonalMask;
    else if (kind != "Moore")
        throw nb::value_error(("kind must be block, Moore, vonNeumann or hexagonal, not " + kind)
                                  .c_str());
    return rule;
}

// The topology (Topology::Kind, shift_x, shift_y) of grids of width x height,
// checked.
Topology topology_of(uint32_t kind, uint32_t shift_x, uint32_t shift_y, uint32_t width,
                     uint32_t height) {
    // An unsigned kind needs only the upper bound tested, because a negative number cannot arrive
    // here.
    if (kind > Topology::kSphere)
        throw nb::value_error(("topology must be 0 to 5, not " + std::to_string(kind)).c_str());
    // A shift of 0 passes for a side of any length, and other shifts must be below their side: on
    // a width of 64, shift_x may be 63 but not 64. Shifts of 5 and 3 together are refused even
    // when both fit.
    if ((shift_x != 0 && shift_x >= width) || (shift_y != 0 && shift_y >= height) ||
        (shift_x != 0 && shift_y != 0))
        throw nb::value_error("a shift is less than the side it shifts along, on one side only");
    if (kind == Topology::kSphere && width != height)
        throw nb::value_error("a sphere's grid is square");
    return {kind, shift_x, shift_y};
}

// Owns one GPU run of count_ grids. The sizes are kept beside it so that read and write can size
// buffers and check arguments without entering the GPU call.
class NeighbourhoodBatch {
public:
    // An unknown kind throws from the initialiser list, before the shapes are compared or the GPU
    // is involved.
    NeighbourhoodBatch(const std::string &kind, Tables tables, uint32_t states, uint32_t width,
                       uint32_t height, Grids cells, uint32_t topology, uint32_t shift_x,
                       uint32_t shift_y)
        : count_(static_cast<uint32_t>(cells.shape(0))), width_(width), height_(height),
          rule_(rule_of(kind, states)) {
        rule_.topology = topology_of(topology, shift_x, shift_y, width, height);
        // Tested before entries(), whose result depends on the state count for the kinds that
        // count neighbours.
        if (states < 1 || states > static_cast<uint32_t>(kMaxStates))
            throw nb::value_error(("states must be from 1 to " + std::to_string(kMaxStates) +
                                   ", not " + std::to_string(states))
                                      .c_str());
        const uint64_t entries = rule_.entries();
        if (tables.shape(0) != cells.shape(0) || tables.shape(1) != entries)
            throw nb::value_error(("tables must have shape (" + std::to_string(cells.shape(0)) +
                                   ", " + std::to_string(entries) + ")")
                                      .c_str());
        if (cells.shape(1) != height || cells.shape(2) != width)
            throw nb::value_error(("cells must have shape (N, " + std::to_string(height) + ", " +
                                   std::to_string(width) + ")")
                                      .c_str());
        // The request borrows the arrays' memory, which the parameters keep alive until the
        // constructor returns.
        NeighbourhoodRequest request{rule_, count_, width, height, tables.data(), cells.data()};
        // The lambda captures local variables by reference, so it has to finish inside this call.
        // It fills run_ and hands the status back for call_on_gpu to deal with.
        call_on_gpu([&] {
            ComputeStatus status;
            run_ = NeighbourhoodRun::start(request, status);
            return status;
        });
    }

    ~NeighbourhoodBatch() {
        // This test comes first because a forked child must neither wait for the GPU lock nor
        // delete the parent's objects. Giving up the pointer leaves the run undeleted in the
        // child.
        if (forked_child_problem() != nullptr) {
            (void)run_.release();  // the parent's textures, out of a forked child's reach
            return;
        }
        // The GPU lock is requested while the GIL is still held, and the GIL is given up only for
        // the teardown. At the end of the scope the GIL comes back first, then the GPU lock goes.
        auto gpu = lock_gpu();
        nb::gil_scoped_release released;
        // Reset explicitly, because members are destroyed after the body ends, when the GPU lock
        // would already be gone.
        run_.reset();
    }

    // Takes the raw Python object, so generations_of judges its type and range. That happens
    // before call_on_gpu, and a refused value therefore leaves the grids as they were.
    void compute(nb::handle value) {
        const uint64_t generations = generations_of(value);
        call_on_gpu([&] { return run_->step(generations, python_interrupted); });
    }

    OwnedGrids read() {
        // The cast makes the whole product 64 bits wide on a 64-bit platform; three 32-bit factors
        // could wrap.
        const size_t size = static_cast<size_t>(count_) * width_ * height_;
        auto *cells = new uint8_t[size ? size : 1];
        // Ownership passes to the capsule before the GPU call, so an exception there does not leak
        // the buffer.
        nb::capsule owner(cells, [](void *p) noexcept { delete[] static_cast<uint8_t *>(p); });
        call_on_gpu([&] { return run_->read(cells); });
        return OwnedGrids(cells, {count_, height_, width_}, owner);
    }

    // The index, shape and cell values are checked in that order, since the value loop reads
    // width_ * height_ bytes and depends on the shape being right.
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
            if (cells.data()[c] >= rule_.states)
                throw nb::value_error(("cell " + std::to_string(c) + " is " +
                                       std::to_string(cells.data()[c]) + ", but states are 0 to " +
                                       std::to_string(rule_.states - 1))
                                          .c_str());
        // Reached only with a fully checked grid, so a refusal never leaves a half-written
        // automaton on the GPU.
        call_on_gpu([&] { return run_->write(static_cast<uint32_t>(index), cells.data()); });
    }

    uint64_t generation() const { return run_->generation(); }

private:
    uint32_t count_, width_, height_;
    // Initialised from rule_of and completed with its topology in the constructor body; write uses
    // its state count to bound cell values.
    NeighbourhoodRule rule_;
    std::unique_ptr<NeighbourhoodRun> run_;
};

// State count and grid size come from the automaton, not from the caller, so the table and the
// shifts are judged against the grid that will run.
int run_window(Automata &automaton, const std::string &kind, Table table, int iterations,
               uint32_t topology, uint32_t shift_x, uint32_t shift_y) {
    NeighbourhoodRule rule = rule_of(kind, automaton.states);
    rule.topology =
        topology_of(topology, shift_x, shift_y, automaton.sim_width, automaton.sim_height);
    // A state count out of range is the run's to report, as Automata.run does.
    if (rule.states >= 1 && rule.states <= static_cast<uint32_t>(kMaxStates) &&
        table.shape(0) != rule.entries())
        throw nb::value_error(
            ("table must hold " + std::to_string(rule.entries()) + " entries").c_str());
    // The window run borrows the table's memory through the raw pointer, and the table parameter
    // outlives the call.
    return run_stoppable(
        [&] { return run_neighbourhood_window(automaton, rule, table.data(), iterations); });
}

}  // namespace

// nanobind tries overloads in the order they are defined. The first ones mark their arrays
// noconvert and so take exact matches only; a wrong array falls through to the explaining
// overload, which must stay second.
void bind_neighbourhood_programs(nb::module_ &m) {
    nb::class_<NeighbourhoodBatch>(
        m, "NeighbourhoodBatch",
        "N automata of one size, kind and state count whose rules read the 3 x 3 block "
        "(kind 'block': MAP, isotropic non-totalistic and their Generations) or count the "
        "states of the von Neumann or hexagonal neighbours, each with its own table and start "
        "grid, computed together in one pass per generation")
        .def(nb::init<const std::string &, Tables, uint32_t, uint32_t, uint32_t, Grids, uint32_t,
                      uint32_t, uint32_t>(),
             "kind"_a, nb::arg("tables").noconvert(), "states"_a, "width"_a, "height"_a,
             nb::arg("cells").noconvert(), "topology"_a = 0, "shift_x"_a = 0, "shift_y"_a = 0,
             "kind: 'block', 'vonNeumann' or 'hexagonal'; tables: (N, 512) uint8 of 0 and 1 "
             "for a block (whether the centre is live next, by block index: the upper row "
             "first, the upper-left cell the most significant bit), else (N, states x count "
             "vectors) uint8 next states; cells: (N, height, width) uint8 grids, row 0 first; "
             "topology: how the edges are joined, 0 torus, 1 plane, 2 and 3 Klein bottles "
             "(upper and lower, or left and right edges reversed), 4 cross-surface, 5 sphere, "
             "with a torus's shifts (shift_x on crossing the lower edge, shift_y the right) or "
             "a Klein bottle's (0 or 1)")
        // Reached only when an array is not exactly what the first overload
        // takes: says which, in one line.
        .def(
            "__init__",
            [](NeighbourhoodBatch *, const std::string &, nb::handle tables, uint32_t, uint32_t,
               uint32_t, nb::handle cells, uint32_t, uint32_t, uint32_t) {
                // Each check names its argument and expected dimensions. If both pass, the
                // remaining mismatch is one they did not report, so the general message follows.
                // This overload always throws and never constructs a batch.
                check_array<Tables>("tables", tables, 2);
                check_array<Grids>("cells", cells, 3);
                throw nb::type_error("tables and cells must be C-contiguous uint8 arrays");
            },
            "kind"_a, "tables"_a, "states"_a, "width"_a, "height"_a, "cells"_a,
            "topology"_a = 0, "shift_x"_a = 0, "shift_y"_a = 0)
        .def("compute", &NeighbourhoodBatch::compute, nb::arg("generations").none(),
             "compute generations of every automaton without a window")
        .def("read", &NeighbourhoodBatch::read,
             "the current grids, shape (N, height, width), row 0 first")
        .def("write", &NeighbourhoodBatch::write, "index"_a, nb::arg("cells").noconvert(),
             "replace automaton `index`'s grid with cells, shape (height, width), row 0 first")
        .def(
            "write",
            [](NeighbourhoodBatch &, int64_t, nb::handle cells) {
                // Same scheme as the constructor's fallback: a specific complaint first, then the
                // general one.
                check_array<Grid>("cells", cells, 2);
                throw nb::type_error("cells must be a C-contiguous uint8 array");
            },
            "index"_a, "cells"_a)
        .def_prop_ro("generation", &NeighbourhoodBatch::generation,
                     "generations computed so far");
    m.def("run_window", &run_window, "automaton"_a, "kind"_a, "table"_a, "iterations"_a = -1,
          "topology"_a = 0, "shift_x"_a = 0, "shift_y"_a = 0,
          "automaton.run(iterations) with a table of kind 'block', 'vonNeumann' or "
          "'hexagonal' (as NeighbourhoodBatch takes one row of tables) for its rule instead of "
          "automaton.rule, on a grid joined as `topology` says (as NeighbourhoodBatch takes "
          "it); returns 0, or -1 when the run could not start");
}

}  // namespace tessomat::bindings
