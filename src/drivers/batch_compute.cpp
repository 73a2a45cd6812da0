/*
 * Runs many automata of one size and state count together on the process's off-screen context. A
 * request is checked on the CPU first, then the context is made current, the tiling over textures
 * is planned and the grids and rules are uploaded. The resulting object keeps the textures between
 * calls; stepping, reading, writing, measuring and marking each make the context current, hand the
 * work to the tiles and release the context before returning. Failures come back as a
 * ComputeStatus with a one-line message.
 */
#include "drivers/batch_compute.hpp"

#include <algorithm>
#include <sstream>

#include "context/offscreen.hpp"
#include "core/limits.hpp"
#include "drivers/limits_query.hpp"
#include "drivers/timed_steps.hpp"
#include "engine/batch.hpp"
#include "engine/tile_statistics.hpp"
#include "ranking/neighbourhood.hpp"

namespace tessomat {

namespace {

// Releases the context when the scope ends, by return or by exception. Create it only after
// make_current has succeeded.
struct CurrentContext {
    OffscreenContext &context;
    ~CurrentContext() { context.release(); }
};

// What is wrong with the number, size and states of the grids, or "".
std::string shape_problem(const BatchRequest &r) {
    std::ostringstream out;
    out << "Cannot compute the batch: ";
    // The state count is tested first, so that callers can pass it to max_index once this function
    // returns "".
    if (r.states < 1 || r.states > static_cast<uint32_t>(kMaxStates)) {
        out << "states is " << r.states << ", but it must be from 1 to " << kMaxStates;
        return out.str();
    }
    if (r.count < 1 || r.width < 1 || r.height < 1) {
        out << "it has " << r.count << " grids of " << r.width << " x " << r.height
            << " cells, but needs at least one grid of at least one cell";
        return out.str();
    }
    return {};
}

// Adds the checks of the contents to those of the shape. The shape has to pass first: the loops
// below divide by the number of entries and cells, which must not be zero. Only the first bad
// value is reported.
std::string request_problem(const BatchRequest &r) {
    if (std::string problem = shape_problem(r); !problem.empty())
        return problem;
    std::ostringstream out;
    out << "Cannot compute the batch: ";
    const uint64_t entries = static_cast<uint64_t>(r.states) * max_index(r.states);
    // The product is formed in 64 bits because entries is a uint64_t, so a large batch does not
    // wrap around.
    for (uint64_t e = 0; e < r.count * entries; ++e) {
        if (r.rules[e] >= r.states) {
            out << "entry " << e % entries << " of rule " << e / entries << " is "
                << int(r.rules[e]) << ", but states are 0 to " << r.states - 1;
            return out.str();
        }
    }
    const uint64_t cells = static_cast<uint64_t>(r.width) * r.height;
    for (uint64_t c = 0; c < r.count * cells; ++c) {
        if (r.cells[c] >= r.states) {
            // The running index is split into grid, cell and coordinates. With grids of 4 x 3
            // cells, c = 17 is cell 5 of grid 1, at x 1, y 1. The int conversion makes the stream
            // print a number instead of a character.
            out << "cell " << c % cells << " (x " << c % cells % r.width << ", y "
                << c % cells / r.width << ") of grid " << c / cells << " is " << int(r.cells[c])
                << ", but states are 0 to " << r.states - 1;
            return out.str();
        }
    }
    return {};
}

// Makes the process's context current (`context` is then set) and plans the
// tiles of `r` on it; a refusal when not even one grid fits in a texture.
ComputeStatus plan(const BatchRequest &r, OffscreenContext *&context, TileLayout &layout) {
    std::string problem;
    OffscreenContext *candidate = OffscreenContext::get(problem);
    if (candidate == nullptr || !candidate->make_current())
        return {ComputeStatus::kNoContext,
                candidate ? "The off-screen OpenGL context could not be made current" : problem};
    // Set only once the context is current, so a non-null pointer tells the caller that it has a
    // context to release, even when the plan is refused below.
    context = candidate;
    const auto allowed = static_cast<uint32_t>(largest_grid_side());
    // A requested side can lower the limit but not raise it: with 16384 allowed, a request for
    // 4096 gives 4096 and one for 32768 gives 16384. The limit can only be queried while the
    // context is current.
    const uint32_t side = r.largest_side ? std::min(r.largest_side, allowed) : allowed;
    layout = plan_tiles(r.count, r.width, r.height, r.states, side);
    if (layout.per_texture == 0) {
        std::ostringstream out;
        out << "Cannot compute the batch: a grid of " << r.width << " x " << r.height
            << " cells with its " << r.states << "-state rule does not fit in a texture of "
            << side << " x " << side;
        return {ComputeStatus::kRefused, out.str()};
    }
    return {};
}

}  // namespace

// Uses the same shape check and plan as start, so both give the same answer about size, but
// uploads nothing.
ComputeStatus BatchRun::check_size(const BatchRequest &request) {
    if (std::string problem = shape_problem(request); !problem.empty())
        return {ComputeStatus::kRefused, problem};
    OffscreenContext *context = nullptr;
    TileLayout layout;
    const ComputeStatus status = plan(request, context, layout);
    // The context is null when plan could not make it current, and then there is nothing to
    // release.
    if (context != nullptr)
        context->release();
    return status;
}

std::unique_ptr<BatchRun> BatchRun::start(const BatchRequest &request, ComputeStatus &status) {
    if (std::string problem = request_problem(request); !problem.empty()) {
        status = {ComputeStatus::kRefused, problem};
        return nullptr;
    }
    OffscreenContext *context = nullptr;
    TileLayout layout;
    status = plan(request, context, layout);
    // Here status already holds the reason that plan gave.
    if (context == nullptr)
        return nullptr;
    // The guard comes before the test of the status, so that a refused plan releases the context
    // too.
    CurrentContext current{*context};
    if (status.code != ComputeStatus::kDone)
        return nullptr;
    auto batch = make_tiles(context->shared(), layout, request.count, request.width,
                            request.height, request.states, request.rules, request.cells);
    status = {};
    // std::make_unique could not call the private constructor.
    return std::unique_ptr<BatchRun>(new BatchRun(*context, std::move(batch), layout.packed));
}

BatchRun::BatchRun(OffscreenContext &context, std::unique_ptr<BatchTiles> batch, bool packed)
    : context_(context), batch_(std::move(batch)), packed_(packed) {}

BatchRun::~BatchRun() {
    // The textures go while their context is current.
    if (context_.make_current()) {
        // This must happen before release: left to the member's own destruction, the textures
        // would be deleted after this body, with the context no longer current.
        batch_.reset();
        context_.release();
    } else {
        (void)batch_.release();  // nothing to delete them in; the context goes with the process
    }
}

// When the context cannot be made current, the work is not run, so output buffers stay untouched
// and the grids unchanged.
template <typename Work>
ComputeStatus BatchRun::with_context(Work work) {
    if (!context_.make_current())
        return {ComputeStatus::kNoContext, "The off-screen OpenGL context could not be made current"};
    CurrentContext current{context_};
    work();
    return {};
}

size_t BatchRun::textures() const { return batch_->textures(); }

ComputeStatus BatchRun::step(uint64_t generations, const InterruptCheck &interrupted) {
    if (!context_.make_current())
        return {ComputeStatus::kNoContext, "The off-screen OpenGL context could not be made current"};
    CurrentContext current{context_};
    // The generation count rises with each batch of n as it is stepped, not once at the end, so
    // after an interrupt it matches what the tiles have computed.
    const uint64_t done = timed_steps(generations, interrupted, [&](uint64_t n) {
        batch_->step(n);
        generation_ += n;
    });
    // The GPU goes on with the last generations while the caller works; a
    // read waits for them.
    glFlush();
    // A shortfall means the interrupt check stopped the loop; the batch remains usable, and a
    // later step goes on from generation_.
    if (done < generations)
        return {ComputeStatus::kInterrupted, "interrupted"};
    return {};
}

ComputeStatus BatchRun::read(uint8_t *cells) {
    return with_context([&] { batch_->read(cells); });
}

ComputeStatus BatchRun::write(uint32_t index, const uint8_t *cells) {
    return with_context([&] { batch_->write(index, cells); });
}

ComputeStatus BatchRun::measure(unsigned measures, TileStatistics &out) {
    return with_context([&] { batch_->measure(measures, out); });
}

ComputeStatus BatchRun::mark() {
    return with_context([&] { batch_->mark(); });
}

}  // namespace tessomat
