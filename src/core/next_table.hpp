// The next-state table of a rule with few states: the next state of every
// (current state, neighbour counts) pair, indexed by the counts as the step
// program packs them, so that the program needs no ranking.  Pure arithmetic.
#pragma once

#include <cstdint>

#include "core/automata.hpp"

namespace tessomat {

// Largest state count that uses a next-state table: its table holds
// states x 9^(states - 1) entries (32,805 for 5 states; 6 would need 354,294).
inline constexpr uint32_t kNextTableMaxStates = 5;

// Whether the step program for `states` states reads a next-state table.
inline bool uses_next_table(uint32_t states) {
    return states >= 3 && states <= kNextTableMaxStates;
}

// Neighbourhood keys of a next-state table: the counts c_1 .. c_{states-1}
// of the neighbours in states 1 .. states - 1 as digits in base 9 (a count is
// 0 to 8), key = c_1 + 9 c_2 + 81 c_3 + ...  Keys whose counts sum to more
// than 8 never occur.
inline constexpr uint32_t kKeyBase = 9;

// Keys of a next-state table for `states` states: 9^(states - 1).
uint32_t next_table_keys(uint32_t states);

// Entry s x next_table_keys(states) + key holds the next state of a cell in
// state s whose neighbourhood has that key; entries of keys that never occur
// hold 0.  `rule` is a rule table as Automata holds it.
CellVector next_state_table(const CellVector &rule, uint32_t states);

}  // namespace tessomat
