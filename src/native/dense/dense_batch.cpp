#include "native/dense/dense_batch.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "native/dense/byte_grids.hpp"
#include "native/dense/packed_grids.hpp"

namespace tessomat::native {

namespace {

// Cell updates below which a piece of work stays on one thread: starting
// threads would cost more than it saves.
constexpr uint64_t kLeastThreadedCells = uint64_t{1} << 20;
// Cell updates between two stop checks.
constexpr uint64_t kCellsPerPiece = uint64_t{1} << 28;

// Threads meet here after every generation of a grid whose rows they share.
// They spin a while before yielding: a generation of a large grid takes
// tens of microseconds, less than a sleep would.  The last to arrive runs
// `last` before the others go on.
class SpinBarrier {
public:
    explicit SpinBarrier(uint32_t threads) : threads_(threads) {}
    template <typename Last>
    void wait(Last last) {
        const uint32_t phase = phase_.load(std::memory_order_acquire);
        if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == threads_) {
            last();
            arrived_.store(0, std::memory_order_relaxed);
            phase_.store(phase + 1, std::memory_order_release);
            return;
        }
        for (uint32_t spins = 0; phase_.load(std::memory_order_acquire) == phase; ++spins)
            if (spins > 2000)
                std::this_thread::yield();
    }

private:
    const uint32_t threads_;
    std::atomic<uint32_t> arrived_{0};
    std::atomic<uint32_t> phase_{0};
};

// Runs work(t) for t = 0 .. threads - 1, t = 0 on the calling thread.
template <typename Work>
void on_threads(uint32_t threads, Work work) {
    std::vector<std::thread> others;
    others.reserve(threads - 1);
    for (uint32_t t = 1; t < threads; ++t)
        others.emplace_back(work, t);
    work(0);
    for (std::thread &thread : others)
        thread.join();
}

// TESSOMAT_NATIVE_SHARED_FROM, a number of cells from which work is shared
// out over the threads, instead of kLeastThreadedCells and the store's own
// size (the tests share the rows of small grids so), or `otherwise`.
uint64_t shared_from(uint64_t otherwise) {
    if (const char *asked = std::getenv("TESSOMAT_NATIVE_SHARED_FROM")) {
        char *end = nullptr;
        const unsigned long long cells = std::strtoull(asked, &end, 10);
        if (end != asked && *end == '\0')
            return cells;
    }
    return otherwise;
}

}  // namespace

uint32_t default_threads() {
    if (const char *asked = std::getenv("TESSOMAT_NATIVE_THREADS")) {
        const long threads = std::strtol(asked, nullptr, 10);
        if (threads >= 1 && threads <= 1024)
            return static_cast<uint32_t>(threads);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

std::string dense_request_problem(const DenseRule &rule, uint32_t count, uint32_t width,
                                  uint32_t height, const uint8_t *tables, const uint8_t *cells) {
    std::ostringstream out;
    out << "Cannot compute the batch: ";
    if (count < 1 || width < 1 || height < 1) {
        out << "it has " << count << " grids of " << width << " x " << height
            << " cells, but needs at least one grid of at least one cell";
        return out.str();
    }
    const uint64_t entries = rule.entries();
    for (uint32_t t = 0; t < count; ++t) {
        std::string problem = dense_table_problem(rule, tables + t * entries);
        if (!problem.empty()) {
            // "entry e is v, ..." as "entry e of table t is v, ..."
            const size_t is = problem.find(" is ");
            out << problem.substr(0, is) << " of table " << t << problem.substr(is);
            return out.str();
        }
    }
    const uint64_t size = uint64_t{width} * height;
    for (uint64_t c = 0; c < count * size; ++c)
        if (cells[c] >= rule.states) {
            out << "cell " << c % size << " (x " << c % size % width << ", y "
                << c % size / width << ") of grid " << c / size << " is " << int(cells[c])
                << ", but states are 0 to " << rule.states - 1;
            return out.str();
        }
    return {};
}

DenseBatch::DenseBatch(const DenseRule &rule, uint32_t count, uint32_t width, uint32_t height,
                       const uint8_t *tables, const uint8_t *cells, uint32_t threads,
                       bool packed)
    : count_(count), width_(width), height_(height),
      threads_(threads ? threads : default_threads()) {
    std::vector<BitRule> bits(packed ? count : 0);
    for (uint32_t g = 0; g < bits.size(); ++g)
        if (!packed_rule(rule, tables + g * rule.entries(), bits[g])) {
            bits.clear();
            break;
        }
    if (!bits.empty())
        store_ = make_packed_grids(std::move(bits), width, height, threads_);
    else
        store_ = make_byte_grids(rule, count, width, height, tables, threads_);
    const size_t size = size_t{width} * height;
    for (uint32_t g = 0; g < count; ++g)
        store_->write(g, 0, cells + g * size);
}

bool DenseBatch::step(uint64_t generations, const StopCheck &stop) {
    const uint64_t cells = uint64_t{count_} * width_ * height_;
    const uint64_t piece = std::max<uint64_t>(1, kCellsPerPiece / cells);
    for (uint64_t done = 0; done < generations;) {
        const uint64_t now = std::min(piece, generations - done);
        run(now);
        done += now;
        if (done < generations && stop && stop())
            return false;
    }
    return true;
}

void DenseBatch::run(uint64_t generations) {
    const uint32_t parity = generation_ & 1u;
    const uint64_t cells = uint64_t{count_} * width_ * height_;
    uint32_t threads = cells * generations < shared_from(kLeastThreadedCells) ? 1u : threads_;
    if (count_ >= threads) {
        // Whole grids to each thread, none waiting for another.
        on_threads(threads, [&](uint32_t t) {
            const uint32_t first = static_cast<uint32_t>(uint64_t{count_} * t / threads);
            const uint32_t last = static_cast<uint32_t>(uint64_t{count_} * (t + 1) / threads);
            for (uint32_t g = first; g < last; ++g)
                for (uint64_t i = 0; i < generations; ++i) {
                    store_->step_rows(g, parity ^ (i & 1u), 0, height_, t);
                    store_->finish(g, parity ^ (i & 1u) ^ 1u);
                }
        });
    } else {
        threads = uint64_t{width_} * height_ < shared_from(store_->shared_from())
                      ? 1u
                      : std::min(threads, height_);
        // The rows are taken a few at a time from a counter, so that a thread
        // that loses its core for a while holds the others up by a few rows
        // only: on a busy machine that happens every generation.
        const uint32_t unit = store_->row_unit();
        const uint32_t rows = (std::max(16u, height_ / (8 * threads)) + unit - 1) / unit * unit;
        std::atomic<uint32_t> taken[2] = {{0}, {0}};
        SpinBarrier barrier(threads);
        on_threads(threads, [&](uint32_t t) {
            uint64_t i = 0;
            for (uint32_t g = 0; g < count_; ++g)
                for (uint64_t n = 0; n < generations; ++n, ++i) {
                    std::atomic<uint32_t> &counter = taken[i & 1u];
                    for (uint32_t y0; (y0 = counter.fetch_add(rows)) < height_;)
                        store_->step_rows(g, parity ^ (n & 1u), y0, std::min(height_, y0 + rows),
                                          t);
                    barrier.wait([&] {
                        store_->finish(g, parity ^ (n & 1u) ^ 1u);
                        taken[(i + 1) & 1u].store(0);
                    });
                }
        });
    }
    generation_ += generations;
}

void DenseBatch::read(uint32_t grid, uint8_t *cells) const {
    store_->read(grid, generation_ & 1u, cells);
}

void DenseBatch::write(uint32_t grid, const uint8_t *cells) {
    store_->write(grid, generation_ & 1u, cells);
}

}  // namespace tessomat::native
