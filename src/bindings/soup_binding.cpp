// SoupRunner and soup_growth: the native soup engine as tessomat._engine
// gives it to the census's search.  Thin: checks shapes, releases the GIL
// while the engine works, and turns reports into tuples.
#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "bindings/array_types.hpp"
#include "bindings/bindings.hpp"
#include "native/isa.hpp"
#include "native/soups/growth_run.hpp"
#include "native/soups/soup_runner.hpp"
#include "native/soups/tile_plane.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace tessomat::bindings {

namespace {


// Packs a byte table into the engine's bit form. The 512 entries are the 2^9 patterns of live and
// dead cells in a 3 x 3 block, and the length is tested first because the loop reads that many
// bytes.
native::BitRule checked_rule(Table table, uint32_t states) {
    if (table.shape(0) != kBlockEntries)
        throw nb::value_error("a rule of the 3 x 3 block has 512 entries");
    for (size_t n = 0; n < kBlockEntries; ++n)
        if (table.data()[n] > 1)
            throw nb::value_error("a rule of the 3 x 3 block has entries of 0 or 1");
    return native::bit_rule(table.data(), states);
}

// Hands cells to NumPy without copying them: the vector's storage moves to a heap object, the
// array points into it, and the capsule deletes it when the last array reference goes. The
// caller's vector is given up.
OwnedGrid owned(std::vector<uint8_t> &&cells, size_t rows, size_t cols) {
    auto *copy = new std::vector<uint8_t>(std::move(cells));
    nb::capsule owner(copy, [](void *p) noexcept { delete static_cast<std::vector<uint8_t> *>(p); });
    return OwnedGrid(copy->data(), {rows, cols}, owner);
}

// The length is passed explicitly because a key starts with binary numbers and may contain zero
// bytes, at which a plain C string would stop.
nb::bytes key_of(uint32_t rows, uint32_t cols, const std::vector<uint8_t> &cells) {
    const std::string key = native::group_key(rows, cols, cells);
    return nb::bytes(key.data(), key.size());
}

// Gives events the names Python sees in the tuples of wait. There is no default case, so a new
// event needs its own line here.
const char *event_name(native::SoupEvent event) {
    switch (event) {
    case native::SoupEvent::reach: return "reach";
    case native::SoupEvent::settled: return "settled";
    case native::SoupEvent::out_of_time: return "out of time";
    case native::SoupEvent::outgrown: return "outgrown";
    }
    // Reached only by a value outside the listed events, which then shows up in Python as an empty
    // name.
    return "";
}

// Drives the native runner from Python. A soup is submitted, then reported by wait once it stops;
// after that it can be inspected by id, sent on with resume or dropped with finish. The methods
// here convert arguments or results, while calls that need no conversion are bound as lambdas
// through runner().
class SoupRunner {
public:
    // The rule is built in the initialiser list, so a malformed table throws before the native
    // runner is created.
    SoupRunner(Table table, uint32_t states, uint32_t first_side, uint32_t doublings,
               uint32_t soup_size, uint32_t max_generations, uint32_t max_period, unsigned threads,
               uint32_t step, uint32_t history, uint32_t ash_margin, uint32_t crowded,
               uint32_t swarm)
        : rule_(checked_rule(table, states)) {
        if (crowded == 0)
            throw nb::value_error("crowded must be at least 1");
        // Filled by position, so the order must match the fields of SoupLimits; several neighbours
        // share a type, and swapping two would still build.
        native::SoupLimits limits{first_side, doublings, soup_size, max_generations, max_period,
                                  step, history, ash_margin, crowded, swarm};
        runner_ = std::make_unique<native::SoupRunner>(rule_, limits, threads);
    }

    // Passes rows, then columns, as the array's shape gives them; the grid need not be square.
    void submit(uint64_t id, Grid cells) {
        runner_->submit(id, cells.data(), static_cast<uint32_t>(cells.shape(0)),
                        static_cast<uint32_t>(cells.shape(1)));
    }

    // Blocks for up to the given time with the GIL released, so other Python threads keep running.
    // The reports are plain C++ values at that stage, and tuples are made only once the GIL is
    // back.
    nb::list wait(unsigned milliseconds) {
        std::vector<native::SoupReport> reports;
        {
            nb::gil_scoped_release released;
            reports = runner_->wait(milliseconds);
        }
        nb::list out;
        for (const native::SoupReport &report : reports)
            out.append(nb::make_tuple(report.id, event_name(report.event), report.generation,
                                      report.side, report.restarts));
        return out;
    }

    OwnedGrid window(uint64_t id, bool before) {
        // The side is asked for by id because it belongs to the soup, whose torus can widen as it
        // goes on. It sizes the square buffer that the next call fills.
        const size_t side = runner_->side(id);
        std::vector<uint8_t> cells(side * side);
        runner_->window(id, before, cells.data());
        return owned(std::move(cells), side, side);
    }

    // The position of a group in this list is the number that take expects, so Python has to keep
    // the order when it picks groups.
    nb::list escapes(uint64_t id, uint32_t radius, uint32_t beyond) {
        nb::list out;
        for (const native::EscapeGroup &group : runner_->escapes(id, radius, beyond))
            out.append(nb::make_tuple(key_of(group.rows, group.cols, group.cells), group.left,
                                      group.top));
        return out;
    }

    // Stores what Python found out about a group under the key that escapes gave for it. Each
    // place is unpacked as left, top, dx, dy, in that order.
    void learn(nb::bytes key, bool ships, const std::vector<std::tuple<int32_t, int32_t, int32_t,
                                                                      int32_t>> &places) {
        native::ShipEntry entry;
        entry.ships = ships;
        for (const auto &[left, top, dx, dy] : places)
            entry.places.push_back({left, top, dx, dy});
        // Built from pointer and size, so zero bytes inside the key survive and it equals the
        // string that group_key made.
        runner_->learn(std::string(key.c_str(), key.size()), std::move(entry));
    }

    // Keys go back as bytes, not text, since they are binary and need not be valid UTF-8.
    nb::list caught(uint64_t id) {
        nb::list out;
        for (const std::string &key : runner_->caught(id))
            out.append(nb::bytes(key.data(), key.size()));
        return out;
    }

    // Rows and columns are repeated beside the key, which spares the caller from decoding them.
    nb::list groups(uint64_t id) {
        nb::list out;
        for (const native::SoupGroup &group : runner_->groups(id)) {
            out.append(nb::make_tuple(key_of(group.rows, group.cols, group.cells),
                                      group.orientation, group.rows, group.cols));
        }
        return out;
    }

    // Lends the native runner to the binding lambdas; this object still owns it.
    native::SoupRunner &runner() { return *runner_; }

private:
    // Declared before runner_ because the runner is built from it, and members are destroyed in
    // reverse, so it also outlasts the runner.
    native::BitRule rule_;
    std::unique_ptr<native::SoupRunner> runner_;
};

// Runs one pattern to its end in a single call. The rule is checked before the GIL is released,
// and the result is turned into Python objects after it is held again.
nb::tuple soup_growth(Table table, uint32_t states, Grid cells, uint32_t generations,
                      uint64_t largest_area) {
    const native::BitRule rule = checked_rule(table, states);
    native::GrowthRun run;
    {
        nb::gil_scoped_release released;
        run = native::grow(rule, cells.data(), static_cast<uint32_t>(cells.shape(0)),
                           static_cast<uint32_t>(cells.shape(1)), generations, largest_area);
    }
    // The edge is tested first: a run that set both flags is reported as "edge", not "died".
    const char *ended = run.reached_edge ? "edge" : run.died ? "died" : "ran";
    // Moved to the heap so that the array can share the numbers without copying; the capsule frees
    // them with the last reference.
    auto *populations = new std::vector<uint32_t>(std::move(run.populations));
    nb::capsule owner(populations,
                      [](void *p) noexcept { delete static_cast<std::vector<uint32_t> *>(p); });
    return nb::make_tuple(
        nb::ndarray<nb::numpy, uint32_t, nb::ndim<1>>(populations->data(), {populations->size()},
                                                      owner),
        run.area, ended);
}

// Relies on a cell reaching at most one cell further per generation in a 3 x 3 block, so a border
// of `generations` cells on each side holds whatever the pattern becomes.
OwnedGrid plane_run(Table table, uint32_t states, Grid cells, uint32_t generations) {
    const native::BitRule rule = checked_rule(table, states);
    const size_t rows = cells.shape(0), cols = cells.shape(1);
    // The limits also bound the memory and keep the 32-bit sums below from wrapping: the largest
    // result is 4096 + 2 x 4096 = 12288 cells a side, about 151 million bytes.
    if (rows == 0 || cols == 0 || rows > 4096 || cols > 4096 || generations > 4096)
        throw nb::value_error("a plane run takes 1 to 4096 rows and columns and at most 4096 "
                              "generations");
    // Room for what the cells may reach, and the plane's own edge.
    const size_t width = cols + 2 * generations, height = rows + 2 * generations;
    // Allocated outside the released block, because it is handed to owned after the plane is gone.
    std::vector<uint8_t> out(width * height);
    {
        nb::gil_scoped_release released;
        // Adds 64 cells on each side of the result as the plane's edge. For 3 x 3 cells and 10
        // generations the result is 23 x 23 and the requested plane 151 x 151.
        native::TilePlane plane(rule, static_cast<uint32_t>(width + 128),
                                static_cast<uint32_t>(height + 128));
        // Loaded `generations` cells inside the area that is read back at 64, 64. With 10
        // generations the pattern starts at 74, which is column and row 10 of the result.
        plane.load(cells.data(), static_cast<uint32_t>(rows), static_cast<uint32_t>(cols),
                   64 + generations, 64 + generations);
        plane.step(generations);
        plane.read(64, 64, static_cast<uint32_t>(width), static_cast<uint32_t>(height), out.data());
    }
    return owned(std::move(out), height, width);
}

// Follows a pattern one generation at a time and keeps a cropped copy of each phase. The pattern
// passed in is not itself in the list, so 0 generations give an empty list.
nb::list plane_phases(Table table, uint32_t states, Grid cells, uint32_t generations,
                      uint32_t max_size) {
    const native::BitRule rule = checked_rule(table, states);
    const uint32_t rows = static_cast<uint32_t>(cells.shape(0));
    const uint32_t cols = static_cast<uint32_t>(cells.shape(1));
    if (rows == 0 || cols == 0 || rows > 4096 || cols > 4096 || generations > 4096 ||
        max_size > 4096)
        throw nb::value_error("phases are run of 1 to 4096 rows and columns, for at most 4096 "
                              "generations");
    // One generation's cells, cropped to the live area, with the offset of its top-left corner
    // from where the pattern was loaded.
    struct Phase {
        std::vector<uint8_t> cells;
        uint32_t rows, cols;
        int64_t left, top;
    };
    std::vector<Phase> phases;
    {
        // The loop builds plain C++ phases without the GIL; their arrays are made after this
        // block.
        nb::gil_scoped_release released;
        // Room to grow to max_size (or a generation a side) and the plane's own edge.
        const uint32_t room = std::min(generations, max_size) + 66;
        // For 3 columns, 100 generations and a max_size of 20, room is 20 + 66 = 86 and the
        // requested width 3 + 172 = 175.
        native::TilePlane plane(rule, cols + 2 * room, rows + 2 * room);
        // Centred by the plane's own width and height, so the start is right even if the plane is
        // larger than requested.
        const uint32_t x = (plane.width() - cols) / 2, y = (plane.height() - rows) / 2;
        plane.load(cells.data(), rows, cols, x, y);
        // A copy of the input to recognise its return. Phases are cropped, so a pattern given with
        // empty outer rows or columns is not matched when it comes back.
        const std::vector<uint8_t> first(cells.data(), cells.data() + size_t(rows) * cols);
        for (uint32_t g = 0; g < generations; ++g) {
            plane.step(1);
            uint32_t x0, y0, x1, y1;
            Phase phase{{}, 0, 0, 0, 0};
            // When nothing is alive the phase keeps no cells and zero sizes, and the corner
            // variables are not used: the test for empty cells below comes first and
            // short-circuits the rest.
            if (plane.bounds(x0, y0, x1, y1)) {
                phase.rows = y1 - y0, phase.cols = x1 - x0;
                // Widened to signed before subtracting, so growth to the left gives a negative
                // offset: a corner at 85 with x at 86 gives -1.
                phase.left = int64_t(x0) - x, phase.top = int64_t(y0) - y;
                phase.cells.resize(size_t(phase.rows) * phase.cols);
                plane.read(x0, y0, phase.cols, phase.rows, phase.cells.data());
            }
            // Done when empty, back to the first phase, or too large to follow.
            const bool over = phase.cells.empty() ||
                              (phase.rows == rows && phase.cols == cols && phase.cells == first) ||
                              std::max(phase.rows, phase.cols) > max_size ||
                              x0 < 64 || y0 < 64 || x1 + 64 > plane.width() || y1 + 64 > plane.height();
            // Added before the loop may stop, so the last phase in the list is the one that ended
            // the run. A match ignores position, which means a pattern that returns elsewhere ends
            // it too, with its movement in left and top.
            phases.push_back(std::move(phase));
            if (over)
                break;
        }
    }
    nb::list out;
    // Each vector is moved into its array, so the phases are used up here. An empty phase becomes
    // a 0 x 0 array at offset 0, 0.
    for (Phase &phase : phases)
        out.append(nb::make_tuple(owned(std::move(phase.cells), phase.rows, phase.cols), phase.left,
                                  phase.top));
    return out;
}

}  // namespace

void bind_soups(nb::module_ &m) {
    // The cells of submit are marked noconvert, so an array of another type raises an error
    // instead of being converted silently.
    nb::class_<SoupRunner>(m, "SoupRunner",
                           "soups of one rule of live and dying cells run natively on a thread "
                           "per core, each until it needs a look (see discovery.native_runs)")
        .def(nb::init<Table, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, unsigned,
                      uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>(),
             "table"_a, "states"_a, "first_side"_a, "doublings"_a, "soup_size"_a,
             "max_generations"_a, "max_period"_a, "threads"_a, "step"_a, "history"_a,
             "ash_margin"_a, "crowded"_a, "swarm"_a)
        .def("submit", &SoupRunner::submit, "id"_a, "cells"_a.noconvert(),
             "starts a soup (uint8 states, rows x columns) in the middle of its first torus")
        .def("wait", &SoupRunner::wait, "milliseconds"_a,
             "reports of stopped soups, (id, event, generation, side, restarts), waiting up to "
             "the given time for one")
        .def("window", &SoupRunner::window, "id"_a, "before"_a = false,
             "a stopped soup's torus now, or at the look before")
        .def("escapes", &SoupRunner::escapes, "id"_a, "radius"_a, "beyond"_a,
             "a stopped soup's groups of cells that may be ships flying out: (key, left, top), "
             "the key as that of groups")
        .def("take", [](SoupRunner &self, uint64_t id, const std::vector<uint32_t> &groups) {
                 // The numbers refer to the latest escapes result for this soup, so escapes has to
                 // be called before take.
                 self.runner().take(id, groups);
             }, "id"_a, "groups"_a, "takes the listed groups of the last escapes off the torus")
        .def("learn", &SoupRunner::learn, "key"_a, "ships"_a, "places"_a,
             "what a group of escapes is: whether it is all spaceships, and each one's (left, "
             "top) from the group's top-left cell and (dx, dy) per period; the threads then "
             "catch such ships themselves")
        .def("caught", &SoupRunner::caught, "id"_a,
             "the keys of the groups taken off a stopped soup as ships since it last went on on "
             "a wider torus")
        .def("outside", [](SoupRunner &self, uint64_t id, uint32_t radius) {
                 return self.runner().outside(id, radius);
             }, "id"_a, "radius"_a, "live cells further than radius from the torus's centre")
        .def("resume", [](SoupRunner &self, uint64_t id, bool caught, bool outgrown) {
                 // Both flags come from the caller, who decides them after looking at the stopped
                 // soup, for example with escapes, take and outside.
                 self.runner().resume(id, caught, outgrown);
             }, "id"_a, "caught"_a, "outgrown"_a,
             "goes on with a soup stopped by `reach`: whether ships were caught, and whether "
             "it outgrew its torus all the same")
        .def("groups", &SoupRunner::groups, "id"_a,
             "a settled soup's groups of cells: (key, orientation, rows, columns), the key being "
             "rows and columns in two bytes each then the cells in that orientation")
        .def("finish", [](SoupRunner &self, uint64_t id) { self.runner().finish(id); }, "id"_a,
             "forgets a stopped soup")
        .def_prop_ro("seconds", [](SoupRunner &self) { return self.runner().seconds(); },
                     "seconds the threads spent running soups")
        .def_prop_ro("threads", [](SoupRunner &self) { return self.runner().threads(); });
    m.def("soup_growth", &soup_growth, "table"_a, "states"_a, "cells"_a.noconvert(),
          "generations"_a, "largest_area"_a,
          "a pattern run alone: (population after each generation, its bounding box's area at "
          "the last, and how the run ended: 'died', 'ran' or 'edge' when the plane was too small)");
    m.def("plane_run", &plane_run, "table"_a, "states"_a, "cells"_a.noconvert(), "generations"_a,
          "cells (uint8 states) run on the native engine's plane: the grid they reach, the "
          "cells with `generations` empty cells around them");
    m.def("plane_phases", &plane_phases, "table"_a, "states"_a, "cells"_a.noconvert(),
          "generations"_a, "max_size"_a,
          "a pattern run alone on the native engine's plane: (cells, left, top) after each "
          "generation, cropped, placed from the pattern's top-left corner; the last is empty, "
          "the first phase again, or wider or higher than max_size");
    m.def("native_isa", [] { return native::isa_name(native::chosen_isa()); },
          "the vector instructions the native engine's kernels use here");
}

}  // namespace tessomat::bindings
