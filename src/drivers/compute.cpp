// Automata::compute: generations on the process's off-screen context, with no
// window, no display pass and no wait for a display's refresh.
#include <algorithm>
#include <chrono>
#include <string>

#include "context/offscreen.hpp"
#include "core/automata.hpp"
#include "core/record_check.hpp"
#include "drivers/limits_query.hpp"
#include "engine/four_row_stepper.hpp"
#include "engine/packed_stepper.hpp"
#include "gl/gl.hpp"

namespace tessomat {

namespace {

// Generations run between two interrupt checks are sized to take about this long.
constexpr std::chrono::milliseconds kBatchTime{100};

// Releases the context on every way out of a computation.
struct CurrentContext {
    OffscreenContext &context;
    ~CurrentContext() { context.release(); }
};

// Steps `stepper` through `generations` generations in batches, asking
// `interrupted` between them; reads the result into `output` when done.
template <class AnyStepper>
ComputeStatus step_in_batches(AnyStepper &stepper, uint64_t generations,
                              const InterruptCheck &interrupted, CellVector &output) {
    uint64_t done = 0;
    // Without a check the whole computation is one batch.
    uint64_t batch = interrupted ? 1 : generations;
    while (done < generations) {
        const uint64_t now = std::min(batch, generations - done);
        const auto start = std::chrono::steady_clock::now();
        stepper.step(now);
        done += now;
        if (done == generations || !interrupted)
            continue;
        glFinish();  // the time of a batch is the GPU's, not the time to queue it
        if (interrupted())
            return {ComputeStatus::kInterrupted, "interrupted"};
        const auto took = std::chrono::steady_clock::now() - start;
        const double scale = std::chrono::duration<double>(kBatchTime) /
                             std::max(std::chrono::duration<double>(took),
                                      std::chrono::duration<double>(std::chrono::microseconds(50)));
        batch = std::clamp<uint64_t>(static_cast<uint64_t>(static_cast<double>(now) * scale), 1,
                                     now * 8);
    }
    output = stepper.read();
    return {};
}

}  // namespace

ComputeStatus Automata::compute(uint64_t generations, const InterruptCheck &interrupted) {
    if (std::string problem = record_problem(*this); !problem.empty())
        return {ComputeStatus::kRefused, problem};
    std::string problem;
    OffscreenContext *context = OffscreenContext::get(problem);
    if (context == nullptr)
        return {ComputeStatus::kNoContext, problem};
    if (!context->make_current())
        return {ComputeStatus::kNoContext, "The off-screen OpenGL context could not be made current"};
    CurrentContext current{*context};
    if (std::string size = grid_size_problem(*this, largest_grid_side()); !size.empty())
        return {ComputeStatus::kRefused, size};

    ComputeStatus status;
    if (states == 2) {
        // Two states compute 32 cells per fragment; nothing is displayed, so
        // the state may stay packed until the read-back.
        PackedStepper stepper(context->shared(), *this);
        status = step_in_batches(stepper, generations, interrupted, output);
    } else {
        // Other counts hold four rows per texel: nine fetches serve four cells.
        FourRowStepper stepper(context->shared(), *this);
        status = step_in_batches(stepper, generations, interrupted, output);
    }
    if (status.code == ComputeStatus::kDone)
        generation = generations;
    return status;
}

}  // namespace tessomat
