// Generations in batches sized to take about 100 ms of GPU time each, with an
// interrupt check between batches: the loop of every off-screen computation.
#pragma once

#include <cstdint>
#include <functional>

#include "core/automata.hpp"

namespace tessomat {

// Calls step(n) until `generations` generations are done; returns how many
// were done, fewer than asked when `interrupted` answered true.  Without a
// check, one call does them all.
uint64_t timed_steps(uint64_t generations, const InterruptCheck &interrupted,
                     const std::function<void(uint64_t)> &step);

}  // namespace tessomat
