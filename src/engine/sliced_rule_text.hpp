// The part of the bit-sliced step program (shaders/sliced_step.frag) that
// holds an automaton's rule: the GLSL function next_planes, written from the
// rule's lists (core/sliced_rule.hpp), so that the compiler sees every
// entry as a constant and applies the rule as a few unions of masks.
#pragma once

#include <string>

#include "core/sliced_rule.hpp"

namespace tessomat {

// `#define STATES n` and the function
//   uvec2 next_planes(uint e[9 * (STATES - 1)], uint current[STATES])
// (uvec4 from 5 states) where e[9 (t - 1) + c] marks the cells with c
// neighbours in state t and current[s] the cells in state s; it returns the
// next state's planes in .x, .y (and .z).
std::string sliced_rule_text(const SlicedRule &rule);

}  // namespace tessomat
