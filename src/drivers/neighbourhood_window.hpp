// A run's window over a rule of the 3 x 3 block or of the von Neumann or
// hexagonal neighbourhood (engine/neighbourhood_window_program.hpp).
#pragma once

#include <cstdint>

#include "core/automata.hpp"
#include "engine/neighbourhood_tiles.hpp"

namespace tessomat {

// Automata::run(iterations) of `record` with `table` (rule.entries() entries,
// as NeighbourhoodTiles takes one) for its rule: the record's `rule` is not
// read, and `rule.states` must be the record's `states`.  Returns 0, or -1
// after reporting why the run could not start.
int run_neighbourhood_window(Automata &record, const NeighbourhoodRule &rule,
                             const uint8_t *table, int iterations);

}  // namespace tessomat
