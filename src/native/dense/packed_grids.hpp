// Grids held bit-packed as the soups' tile planes hold them, for the rules
// that depend only on which cells are live: two-state rules of counts and of
// the 3 x 3 block, and their Generations rules.
#pragma once

#include <memory>

#include "native/dense/dense_batch.hpp"
#include "native/kernels/bit_rule.hpp"

namespace tessomat::native {

// Whether `table` (of `rule`) is a rule of live cells with the Generations
// counter, and then its BitRule: any block's table, or a count table whose
// empty cells are born and live cells stay by the number of live neighbours
// alone, whose other live cells start dying (state 2, or 0 with two states)
// and whose dying cells count on.
bool packed_rule(const DenseRule &rule, const uint8_t *table, BitRule &bits);

// `rules` holds one BitRule per grid.
std::unique_ptr<GridStore> make_packed_grids(std::vector<BitRule> rules, uint32_t width,
                                             uint32_t height, uint32_t threads);

}  // namespace tessomat::native
