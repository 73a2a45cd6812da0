// Automata::compute: generations on the process's off-screen context, with no
// window, no display pass and no wait for a display's refresh.
#include <cstdlib>
#include <string>
#include <utility>

#include "context/offscreen.hpp"
#include "core/automata.hpp"
#include "core/record_check.hpp"
#include "core/sliced_rule.hpp"
#include "drivers/limits_query.hpp"
#include "drivers/timed_steps.hpp"
#include "engine/row_block_stepper.hpp"
#include "engine/packed_stepper.hpp"
#include "engine/sliced_rule_text.hpp"
#include "engine/sliced_stepper.hpp"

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

// Cell updates from which compiling a rule into a bit-sliced program pays:
// the compilation costs llvmpipe some tens of milliseconds, about what the
// row-block program takes for this many cell updates.  TESSOMAT_SLICED_FROM
// sets another number (0: always).
uint64_t sliced_min_cell_updates() {
    const char *text = std::getenv("TESSOMAT_SLICED_FROM");
    if (text == nullptr || *text == '\0')
        return uint64_t{1} << 24;
    return std::strtoull(text, nullptr, 10);
}

// Whether to compute `record` with the bit-sliced program of `rule_text`:
// when it is compiled already, or when the work makes up for compiling it.
bool sliced_pays(const SharedResources &shared, const Automata &record,
                 const std::string &rule_text, uint64_t generations) {
    const uint64_t cells = uint64_t{record.sim_width} * record.sim_height;
    return shared.has_sliced_program(rule_text) ||
           generations >= (sliced_min_cell_updates() + cells - 1) / cells;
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
    } else if (std::string rule_text = uses_sliced_program(states)
                                           ? sliced_rule_text(sliced_rule(rule, states))
                                           : std::string();
               !rule_text.empty() && sliced_pays(context->shared(), *this, rule_text, generations)) {
        // Three and four states: 32 cells per fragment as two bit planes,
        // with the rule compiled into the program.
        SlicedStepper stepper(context->shared(), *this, std::move(rule_text));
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
