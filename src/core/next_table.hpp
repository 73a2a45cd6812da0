// The next-state table of a rule with few states: the next state of every
// (current state, neighbour counts) pair, indexed by the counts as the step
// program packs them, so that the program needs no ranking.  Pure arithmetic.
#pragma once

#include <cstdint>

#include "core/automata.hpp"

namespace tessomat {

// Largest state count that uses a next-state table: its table holds
// states x 16^(states - 1) entries (327,680 for 5 states; 6 would need 6 M).
inline constexpr uint32_t kNextTableMaxStates = 5;

// Whether the step program for `states` states reads a next-state table.
inline bool uses_next_table(uint32_t states) {
    return states >= 3 && states <= kNextTableMaxStates;
}

// Entry (s << 4 (states - 1)) | key holds the next state of a cell in state s
// whose neighbours in states 1 .. states - 1 number c_1 .. c_{states-1}, with
// key = c_1 | c_2 << 4 | c_3 << 8 | ...  Keys whose counts sum to more than 8
// never occur and hold 0.  `rule` is a rule table as Automata holds it.
CellVector next_state_table(const CellVector &rule, uint32_t states);

}  // namespace tessomat
