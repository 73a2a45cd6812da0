#include "drivers/neighbourhood_window.hpp"

#include <sstream>
#include <string>

#include "core/record_check.hpp"
#include "core/report.hpp"
#include "drivers/limits_query.hpp"
#include "drivers/windowed_run.hpp"
#include "engine/neighbourhood_window_program.hpp"

namespace tessomat {

namespace {

// What keeps the record from running under `table`, or "".
std::string problem_of(const Automata &record, const NeighbourhoodRule &rule,
                       const uint8_t *table) {
    if (std::string shape = record_shape_problem(record, rule.block ? 2u : 1u); !shape.empty())
        return shape;
    const uint64_t entries = rule.entries();
    const uint32_t top = rule.block ? 2u : rule.states;
    for (uint64_t e = 0; e < entries; ++e) {
        if (table[e] >= top) {
            std::ostringstream out;
            out << "Cannot run the automaton: table entry " << e << " is " << int(table[e])
                << ", but it must be 0 to " << top - 1;
            return out.str();
        }
    }
    return record_input_problem(record);
}

}  // namespace

int run_neighbourhood_window(Automata &record, const NeighbourhoodRule &rule,
                             const uint8_t *table, int iterations) {
    record.generation = 0;
    if (const std::string problem = problem_of(record, rule, table); !problem.empty()) {
        report(problem);
        return -1;
    }
    return run_in_window(record, iterations, [&](const SharedResources &shared) {
        auto program = NeighbourhoodWindowProgram::make(
            shared, rule, table, record, static_cast<uint32_t>(largest_grid_side()));
        if (!program)
            report("Cannot run the automaton: its grid and table do not fit in a texture");
        return std::unique_ptr<WindowProgram>(std::move(program));
    });
}

}  // namespace tessomat
