// Checks that a record describes an automaton that a run can compute.
#pragma once

#include <cstdint>
#include <string>

namespace tessomat {

class Automata;

// Empty when the record can run; otherwise one line naming the problem.
// Only what can be known before a GL context exists is checked here.
std::string record_problem(const Automata &automata);

// The parts of record_problem that know no rule: the state count (from
// `least_states` to kMaxStates) and the grid's size; and the cells of an
// `input` that fits the grid.
std::string record_shape_problem(const Automata &automata, uint32_t least_states);
std::string record_input_problem(const Automata &automata);

// Empty when the grid fits the GL implementation's limits, else the problem.
std::string grid_size_problem(const Automata &automata, int largest_size);

}  // namespace tessomat
