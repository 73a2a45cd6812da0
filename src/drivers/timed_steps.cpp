#include "drivers/timed_steps.hpp"

#include <algorithm>
#include <chrono>

#include "core/batch_size.hpp"
#include "gl/gl.hpp"

namespace tessomat {

namespace {

// Generations run between two interrupt checks are sized to take about this long.
constexpr double kBatchSeconds = 0.1;

}  // namespace

uint64_t timed_steps(uint64_t generations, const InterruptCheck &interrupted,
                     const std::function<void(uint64_t)> &step) {
    uint64_t done = 0;
    uint64_t batch = interrupted ? 1 : generations;
    while (done < generations) {
        const uint64_t now = std::min(batch, generations - done);
        const auto start = std::chrono::steady_clock::now();
        step(now);
        done += now;
        if (done == generations || !interrupted)
            continue;
        glFinish();  // the time of a batch is the GPU's, not the time to queue it
        if (interrupted())
            return done;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        batch = next_batch_size(now, took.count(), kBatchSeconds);
    }
    return done;
}

}  // namespace tessomat
