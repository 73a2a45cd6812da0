// Automata::compute: generations on the process's off-screen context, with no
// window, no display pass and no wait for a display's refresh.
#include <cerrno>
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
// llvmpipe takes about 1, 4 and 10 seconds for 3, 4 and 5 states on two busy
// cores (Mesa's shader cache makes a rule compiled before far cheaper), about
// what the row-block program takes for this many cell updates.
// TESSOMAT_SLICED_FROM sets another number for every count (0: always); a
// setting that is not a whole number is refused rather than read as 0.
std::string sliced_min_cell_updates(uint32_t states, uint64_t &updates) {
    updates = uint64_t{1} << (states == 3 ? 27 : states == 4 ? 29 : 30);
    const char *text = std::getenv("TESSOMAT_SLICED_FROM");
    if (text == nullptr || *text == '\0')
        return {};
    const std::string setting = text;
    errno = 0;
    const unsigned long long value = std::strtoull(text, nullptr, 10);
    if (setting.find_first_not_of("0123456789") != std::string::npos || errno == ERANGE)
        return "TESSOMAT_SLICED_FROM must be a whole number of cell updates, not '" + setting +
               "'";
    updates = value;
    return {};
}

// Whether to compute `record` with the bit-sliced program of `rule_text`:
// when it is compiled already, or when the work makes up for compiling it.
bool sliced_pays(const SharedResources &shared, const Automata &record,
                 const std::string &rule_text, uint64_t generations, uint64_t min_updates) {
    const uint64_t cells = uint64_t{record.sim_width} * record.sim_height;
    return shared.has_sliced_program(rule_text) ||
           generations >= (min_updates + cells - 1) / cells;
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

    // Three to five states: 32 cells per fragment in bit planes, with the
    // rule compiled into the program, when that pays.
    std::string sliced_text;
    if (uses_sliced_program(states)) {
        uint64_t min_updates = 0;
        if (std::string setting = sliced_min_cell_updates(states, min_updates); !setting.empty())
            return {ComputeStatus::kRefused, setting};
        std::string text = sliced_rule_text(sliced_rule(rule, states));
        if (sliced_pays(context->shared(), *this, text, generations, min_updates))
            sliced_text = std::move(text);
    }

    ComputeStatus status;
    if (states == 2) {
        // Two states compute 32 cells per fragment; nothing is displayed, so
        // the state may stay packed until the read-back.
        PackedStepper stepper(context->shared(), *this);
        status = step_in_batches(stepper, generations, interrupted, output);
    } else if (!sliced_text.empty()) {
        SlicedStepper stepper(context->shared(), *this, std::move(sliced_text));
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
