// Automata::compute: generations on the process's off-screen context, with no
// window, no display pass and no wait for a display's refresh.
#include <string>

#include "context/offscreen.hpp"
#include "core/automata.hpp"
#include "core/record_check.hpp"
#include "drivers/limits_query.hpp"
#include "drivers/timed_steps.hpp"
#include "engine/row_block_stepper.hpp"
#include "engine/packed_stepper.hpp"

namespace tessomat {

namespace {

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
    if (timed_steps(generations, interrupted, [&](uint64_t n) { stepper.step(n); }) < generations)
        return {ComputeStatus::kInterrupted, "interrupted"};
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
        // Other counts hold several rows per texel: nine fetches serve four or
        // eight cells.
        RowBlockStepper stepper(context->shared(), *this);
        status = step_in_batches(stepper, generations, interrupted, output);
    }
    if (status.code == ComputeStatus::kDone)
        generation = generations;
    return status;
}

}  // namespace tessomat
