// The multiset rank of a neighbourhood: the eight neighbours' states sorted
// descending, a_1 >= ... >= a_8, are ranked among all multisets of eight states
// as the sum over j = 1..8 of C(a_j + 8 - j, 9 - j) (the combinatorial number
// system applied to the strictly decreasing a_j + 8 - j).  The step program
// finds it with a sorting network and eight table entries, whatever the state
// count, and reads a rule table reordered once by this rank.  Pure arithmetic.
#pragma once

#include <array>
#include <cstdint>

#include "core/automata.hpp"

namespace tessomat {

// Fewest states whose row-block program ranks multisets.  Its cost does not
// grow with the state count, while ranking the counts costs one table entry
// per state: on llvmpipe the two cost about the same at 13 states, and below
// that the counts, which neighbouring cells share, are cheaper.
inline constexpr uint32_t kMultisetRankMinStates = 13;

inline bool uses_multiset_rank(uint32_t states) { return states >= kMultisetRankMinStates; }

// Entries of the term table per position: one per state a neighbour may hold.
inline constexpr uint32_t kRankTermsPerPosition = 16;

// Term j of a rank (j = 0..7, for a_{j+1}) of state a at j * 16 + a:
// C(a + 7 - j, 8 - j); entries for states above 13 are 0.
std::array<uint32_t, 8 * kRankTermsPerPosition> multiset_rank_terms();

// Rank of the multiset whose states, sorted descending, are `sorted`.
uint32_t multiset_rank(const std::array<uint32_t, 8> &sorted);

// Entry r: the neighbourhood index (ranking/neighbourhood.hpp) of the
// multiset of rank r; max_index(states) entries.
CellVector index_of_multiset_rank(uint32_t states);

// The rule table reordered for the step program: entry s * max_index(states)
// + rank holds the rule's entry for current state s and the neighbourhood
// whose multiset has that rank.
CellVector rule_by_multiset_rank(const CellVector &rule, uint32_t states);

}  // namespace tessomat
