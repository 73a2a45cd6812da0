#include "core/record_check.hpp"

#include <cstdint>
#include <sstream>

#include "core/automata.hpp"
#include "core/limits.hpp"
#include "ranking/neighbourhood.hpp"

namespace tessomat {

std::string record_shape_problem(const Automata &a, uint32_t least_states) {
    std::ostringstream out;
    out << "Cannot run the automaton: ";
    if (a.states < least_states || a.states > static_cast<uint32_t>(kMaxStates)) {
        out << "states is " << a.states << ", but it must be from " << least_states << " to "
            << kMaxStates;
        return out.str();
    }
    if (a.sim_width < 1 || a.sim_height < 1) {
        out << "the grid is " << a.sim_width << " x " << a.sim_height
            << " cells, but sim_width and sim_height must be at least 1";
        return out.str();
    }
    return {};
}

std::string record_input_problem(const Automata &a) {
    if (!a.input_fits_grid())
        return {};
    for (uint64_t p = 0; p < a.input.size(); ++p) {
        if (a.input[p] >= a.states) {
            std::ostringstream out;
            out << "Cannot run the automaton: input cell " << p << " (x " << p % a.sim_width
                << ", y " << p / a.sim_width << ") is " << a.input[p]
                << ", but states are 0 to " << a.states - 1;
            return out.str();
        }
    }
    return {};
}

std::string record_problem(const Automata &a) {
    if (std::string shape = record_shape_problem(a, 1); !shape.empty())
        return shape;
    std::ostringstream out;
    out << "Cannot run the automaton: ";
    const uint64_t row_length = max_index(a.states);
    const uint64_t needed = a.states * row_length;
    if (a.rule.size() < needed) {
        out << "rule holds " << a.rule.size() << " entries, but " << a.states
            << " states need " << needed << " (states x max_index(states) = " << a.states
            << " x " << row_length << ")";
        return out.str();
    }
    for (uint64_t e = 0; e < needed; ++e) {
        if (a.rule[e] >= a.states) {
            out << "rule entry " << e << " (state " << e / row_length << ", neighbourhood index "
                << e % row_length << ") is " << a.rule[e] << ", but states are 0 to "
                << a.states - 1;
            return out.str();
        }
    }
    return record_input_problem(a);
}

std::string grid_size_problem(const Automata &a, int largest_size) {
    const auto largest = static_cast<uint32_t>(largest_size);
    if (a.sim_width <= largest && a.sim_height <= largest)
        return {};
    std::ostringstream out;
    out << "Cannot run the automaton: the grid is " << a.sim_width << " x " << a.sim_height
        << " cells, but this OpenGL implementation allows at most " << largest << " x "
        << largest;
    return out.str();
}

}  // namespace tessomat
