// A rule of few states as the bit-sliced step program applies it: 32 cells
// of a row at once, each state's neighbour count held as four bit planes.  The
// program marks, for each vector of counts (c_1, ..., c_{states-1}) that sums to
// at most 8, the cells whose neighbourhood has those counts; every cell is
// marked by exactly one vector.  Bit b of the next state of the cells in state
// s is then the union of the marks of the vectors listed here for (s, b).
// Pure arithmetic.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/automata.hpp"

namespace tessomat {

// State counts that the bit-sliced program computes, with two bit planes per
// cell up to 4 states and three for 5.
inline constexpr uint32_t kSlicedMinStates = 3;
inline constexpr uint32_t kSlicedMaxStates = 5;
inline constexpr uint32_t kSlicedPlanes = 3;

inline bool uses_sliced_program(uint32_t states) {
    return states >= kSlicedMinStates && states <= kSlicedMaxStates;
}

// 32-bit words per texel of the program's grid: two planes, or three and an
// unused fourth (a texture of three channels cannot be drawn into).
inline uint32_t sliced_texel_words(uint32_t states) { return states <= 4 ? 2 : 4; }

// Counts c_1 .. c_{states-1} of a neighbourhood (unused entries 0).
using CountVector = std::array<uint32_t, kSlicedMaxStates - 1>;

// Every count vector of `states` states that sums to at most 8, in
// lexicographic order; a vector's position is its number in SlicedRule.
std::vector<CountVector> sliced_count_vectors(uint32_t states);

struct SlicedRule {
    uint32_t states;
    // ones[s * kSlicedPlanes + b]: the numbers of the count vectors for which a
    // cell in state s has bit b set in its next state.
    std::vector<std::vector<uint32_t>> ones;
};

// `rule` is a rule table as Automata holds it, of `states` states.
SlicedRule sliced_rule(const CellVector &rule, uint32_t states);

}  // namespace tessomat
