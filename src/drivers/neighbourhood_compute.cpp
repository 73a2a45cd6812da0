/*
 * Computes a batch of grids, each with its own rule table, on the process's off-screen context.
 * The start function validates states, sizes, table entries and cells on the CPU before it touches
 * GL, then builds the grids against the largest side the context allows. The run owns those grids
 * from then on, and each step, read or write makes the context current for just that call.
 * Problems are returned as a ComputeStatus, with a null run when starting failed.
 */
#include "drivers/neighbourhood_compute.hpp"

#include <sstream>
#include <string>

#include "context/offscreen.hpp"
#include "core/limits.hpp"
#include "drivers/limits_query.hpp"
#include "drivers/timed_steps.hpp"
#include "engine/neighbourhood_grids.hpp"

namespace tessomat {

namespace {

// Shared by the start, the steps and the other calls, so that the same failure reads the same
// everywhere.
constexpr const char *kNotCurrent = "The off-screen OpenGL context could not be made current";

// Ends the use of the context on every way out, exceptions included; it must be created only after
// make_current succeeded.
struct CurrentContext {
    OffscreenContext &context;
    ~CurrentContext() { context.release(); }
};

// What is wrong with the request, or "".
std::string request_problem(const NeighbourhoodRequest &r) {
    std::ostringstream out;
    out << "Cannot compute the batch: ";
    const uint32_t least = r.rule.block ? 2u : 1u;
    if (r.rule.states < least || r.rule.states > static_cast<uint32_t>(kMaxStates)) {
        out << "states is " << r.rule.states << ", but it must be from " << least << " to "
            << kMaxStates;
        return out.str();
    }
    // Zero sizes have to be refused before the scans, whose messages divide by the width and the
    // cell count.
    if (r.count < 1 || r.width < 1 || r.height < 1) {
        out << "it has " << r.count << " grids of " << r.width << " x " << r.height
            << " cells, but needs at least one grid of at least one cell";
        return out.str();
    }
    const uint64_t entries = r.rule.entries();
    // With block set, a table entry is 0 or 1 whatever the number of states; otherwise it may be
    // any state, so 5 states allow 0 to 4.
    const uint32_t top = r.rule.block ? 2u : r.rule.states;
    for (uint64_t e = 0; e < r.count * entries; ++e) {
        if (r.tables[e] >= top) {
            // With 10 entries per table, e = 23 is reported as entry 3 of table 2.
            out << "entry " << e % entries << " of table " << e / entries << " is "
                << int(r.tables[e]) << ", but it must be 0 to " << top - 1;
            return out.str();
        }
    }
    const uint64_t cells = static_cast<uint64_t>(r.width) * r.height;
    // Cells are held to the number of states even when block limits the table entries to 0 and 1.
    for (uint64_t c = 0; c < r.count * cells; ++c) {
        if (r.cells[c] >= r.rule.states) {
            out << "cell " << c % cells << " (x " << c % cells % r.width << ", y "
                << c % cells / r.width << ") of grid " << c / cells << " is " << int(r.cells[c])
                << ", but states are 0 to " << r.rule.states - 1;
            return out.str();
        }
    }
    return {};
}

}  // namespace

std::unique_ptr<NeighbourhoodRun> NeighbourhoodRun::start(const NeighbourhoodRequest &request,
                                                          ComputeStatus &status) {
    if (std::string problem = request_problem(request); !problem.empty()) {
        status = {ComputeStatus::kRefused, problem};
        return nullptr;
    }
    std::string problem;
    OffscreenContext *context = OffscreenContext::get(problem);
    if (context == nullptr || !context->make_current()) {
        // A non-null context means that make_current failed; with a null one, the text filled in
        // by get says why.
        status = {ComputeStatus::kNoContext, context ? kNotCurrent : problem};
        return nullptr;
    }
    // From here every return releases the context, including the refusal below.
    CurrentContext current{*context};
    const auto side = static_cast<uint32_t>(largest_grid_side());
    std::unique_ptr<NeighbourhoodGrids> tiles =
        make_neighbourhood_grids(context->shared(), request.rule, request.count, request.width,
                                 request.height, request.tables, request.cells, side);
    // No grids means that the batch does not fit within the side limit, which is why the message
    // suggests a smaller count.
    if (!tiles) {
        std::ostringstream out;
        out << "Cannot compute the batch: " << request.count << " grids of " << request.width
            << " x " << request.height << " cells with their tables do not fit in a texture of "
            << side << " x " << side << "; compute fewer at once";
        status = {ComputeStatus::kRefused, out.str()};
        return nullptr;
    }
    status = {};
    return std::unique_ptr<NeighbourhoodRun>(new NeighbourhoodRun(*context, std::move(tiles)));
}

NeighbourhoodRun::NeighbourhoodRun(OffscreenContext &context,
                                   std::unique_ptr<NeighbourhoodGrids> tiles)
    : context_(context), tiles_(std::move(tiles)) {}

NeighbourhoodRun::~NeighbourhoodRun() {
    // The textures and program go while their context is current.
    if (context_.make_current()) {
        // Must come before release, since the member's own destruction runs only after this body,
        // when the context is no longer current.
        tiles_.reset();
        context_.release();
    } else {
        (void)tiles_.release();  // nothing to delete them in; the context goes with the process
    }
}

// Work runs only with the context current; otherwise it is skipped and the caller gets kNoContext.
template <typename Work>
ComputeStatus NeighbourhoodRun::with_context(Work work) {
    if (!context_.make_current())
        return {ComputeStatus::kNoContext, kNotCurrent};
    CurrentContext current{context_};
    work();
    return {};
}

// Does not go through with_context because it has a third outcome, an interrupt, to report.
ComputeStatus NeighbourhoodRun::step(uint64_t generations, const InterruptCheck &interrupted) {
    if (!context_.make_current())
        return {ComputeStatus::kNoContext, kNotCurrent};
    CurrentContext current{context_};
    const uint64_t done = timed_steps(generations, interrupted, [&](uint64_t n) {
        tiles_->step(n);
        // Counted batch by batch, so the number stays right when the interrupt check stops the
        // loop early.
        generation_ += n;
    });
    // Hands the queued commands to the GPU without waiting for them to finish. It has to run while
    // the context is still current, and it also covers the generations done before an interrupt.
    glFlush();
    if (done < generations)
        return {ComputeStatus::kInterrupted, "interrupted"};
    return {};
}

// On kNoContext the caller's buffer is left as it was.
ComputeStatus NeighbourhoodRun::read(uint8_t *cells) {
    return with_context([&] { tiles_->read(cells); });
}

ComputeStatus NeighbourhoodRun::write(uint32_t index, const uint8_t *cells) {
    return with_context([&] { tiles_->write(index, cells); });
}

}  // namespace tessomat
