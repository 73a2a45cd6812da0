// The size of the next batch of generations, for loops that stop between
// batches (an interrupt check, a displayed picture): scaled from the last
// batch so that it takes about `target` seconds, at least one generation and
// at most eight times the last, so that one quick batch cannot make the next
// one run for minutes.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tessomat {

inline uint64_t next_batch_size(uint64_t last, double last_seconds, double target_seconds) {
    const double scale = target_seconds / std::max(last_seconds, 50e-6);
    return std::clamp<uint64_t>(static_cast<uint64_t>(static_cast<double>(last) * scale), 1,
                                last * 8);
}

}  // namespace tessomat
