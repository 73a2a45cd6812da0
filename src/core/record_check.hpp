// Checks that a record describes an automaton that a run can compute.
#pragma once

#include <string>

namespace tessomat {

class Automata;

// Empty when the record can run; otherwise one line naming the problem.
// Only what can be known before a GL context exists is checked here.
std::string record_problem(const Automata &automata);

// Empty when the grid fits the GL implementation's limits, else the problem.
std::string grid_size_problem(const Automata &automata, int largest_size);

}  // namespace tessomat
