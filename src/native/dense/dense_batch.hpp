// N grids of one size, each with its own rule of one kind and state count,
// stepped on the processor: the native engine's whole-grid computation.  The
// grids are tori of any size.  Rows are shared out over the threads (one
// per core by default), or whole grids when there are as many as threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "native/dense/dense_rule.hpp"

namespace tessomat::native {

// Asked between pieces of a long computation; true stops it.
using StopCheck = std::function<bool()>;

// One way of holding the grids, with the kernels that step them
// (native/dense/byte_grids.cpp, native/dense/packed_grids.cpp).
class GridStore {
public:
    virtual ~GridStore() = default;
    // Rows y0 .. y1 - 1 of grid `grid`'s next generation, from its buffer
    // `parity` into the other one.  Threads call it at once for other rows;
    // y0 is a multiple of row_unit(), y1 too or the height.
    virtual void step_rows(uint32_t grid, uint32_t parity, uint32_t y0, uint32_t y1,
                           uint32_t thread) = 0;
    virtual uint32_t row_unit() const { return 1; }
    // Cells of a grid from which its rows are shared out over threads: the
    // threads then wait for each other after every generation, which costs
    // less than it gains only when a generation takes a few milliseconds (on
    // a busy machine a thread loses its core for that long).
    virtual uint64_t shared_from() const = 0;
    // What one thread does once all rows of a generation are written into
    // buffer `parity`, before the next is stepped from it.
    virtual void finish(uint32_t grid, uint32_t parity) { (void)grid, (void)parity; }
    // Cells (height x width bytes, row 0 first) in and out of buffer `parity`.
    virtual void read(uint32_t grid, uint32_t parity, uint8_t *cells) const = 0;
    virtual void write(uint32_t grid, uint32_t parity, const uint8_t *cells) = 0;
    // What the kernels are: "bytes/avx2", "packed/avx2", ...
    virtual std::string kernel() const = 0;
};

class DenseBatch {
public:
    // `tables` holds count x rule.entries() bytes, `cells` count x height x
    // width, row 0 first; both checked by dense_request_problem.  `threads` 0
    // takes one per core.  Rules of live cells alone are bit-packed unless
    // `packed` is false.
    DenseBatch(const DenseRule &rule, uint32_t count, uint32_t width, uint32_t height,
               const uint8_t *tables, const uint8_t *cells, uint32_t threads = 0,
               bool packed = true);

    // Computes `generations` generations of every grid; false when `stop`
    // said to stop between two pieces (the grids then hold a whole generation).
    bool step(uint64_t generations, const StopCheck &stop = {});
    void read(uint32_t grid, uint8_t *cells) const;
    void write(uint32_t grid, const uint8_t *cells);

    uint64_t generation() const { return generation_; }
    uint32_t count() const { return count_; }
    uint32_t threads() const { return threads_; }
    std::string kernel() const { return store_->kernel(); }

private:
    void run(uint64_t generations);

    uint32_t count_, width_, height_, threads_;
    uint64_t generation_ = 0;
    std::unique_ptr<GridStore> store_;
};

// Empty when a batch can be made of these, else one line saying why.
std::string dense_request_problem(const DenseRule &rule, uint32_t count, uint32_t width,
                                  uint32_t height, const uint8_t *tables, const uint8_t *cells);

// Threads a batch takes by default: TESSOMAT_NATIVE_THREADS (1 to 1024),
// else one per core.
uint32_t default_threads();

}  // namespace tessomat::native
