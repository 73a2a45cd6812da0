// Neighbourhood index: ranks the neighbour counts of a cell into a dense index,
// so that a rule is a rectangular table of states x max_index(states) entries.
#pragma once

#include <array>
#include <cstdint>

#include "core/limits.hpp"

namespace tessomat {

using NeighbourCounts = std::array<int32_t, kMaxStates>;

// Binomial coefficient C(n, k) = n (n-1) ... (n-k+1) / k!, with C(n, 0) = 1 for
// every n, 0 for 0 <= n < k and the generalised value for negative n.  A result
// outside the 32-bit range is the exact coefficient modulo 2^32, computed in a
// time that does not grow with n or k.  A negative k throws
// std::length_error("vector too long").
int32_t binomial(int32_t n, int32_t k);

// Number of neighbourhood indices for `states` states: C(states + 7, 8).
uint32_t max_index(uint32_t states);

// Neighbourhood index of the counts (entry s = neighbours in state s; entry 0 is
// not read).  Arithmetic is 32-bit and wraps.  A positive count at a position
// above `states` throws std::length_error("vector too long").
uint32_t get_index(const NeighbourCounts &neighbours, uint32_t states);

// The binomial table read by the step program: 32 x 32 cells, cell (n, k) at
// element 32 k + n holds binomial(n, k) for n >= 1; column 0 is all zeros.
inline constexpr int kBinomialTableSize = 32;
std::array<uint32_t, kBinomialTableSize * kBinomialTableSize> binomial_table();

}  // namespace tessomat
