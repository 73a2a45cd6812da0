#include "drivers/timed_steps.hpp"

#include <algorithm>
#include <chrono>

#include "gl/gl.hpp"

namespace tessomat {

namespace {

// Generations run between two interrupt checks are sized to take about this long.
constexpr std::chrono::milliseconds kBatchTime{100};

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
        const auto took = std::chrono::steady_clock::now() - start;
        const double scale = std::chrono::duration<double>(kBatchTime) /
                             std::max(std::chrono::duration<double>(took),
                                      std::chrono::duration<double>(std::chrono::microseconds(50)));
        batch = std::clamp<uint64_t>(static_cast<uint64_t>(static_cast<double>(now) * scale), 1,
                                     now * 8);
    }
    return done;
}

}  // namespace tessomat
