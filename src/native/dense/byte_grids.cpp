/*
 * Holds each grid twice, one byte per cell, and steps it from one copy into the other. The
 * constructor turns each grid's table into a DenseProgram and a ByteJob that points into it;
 * step_rows completes a copy of that job with buffers, rows and scratch and hands it to the kernel
 * picked at construction. read and write convert between the caller's closely packed cells and the
 * stored rows with their ghosts.
 */
#include "native/dense/byte_grids.hpp"

#include <cstring>

#include "native/dense/byte_kernel.hpp"
#include "native/isa.hpp"

namespace tessomat::native {

namespace {

class ByteGrids : public GridStore {
public:
    ByteGrids(const DenseRule &rule, uint32_t count, uint32_t width, uint32_t height,
              const uint8_t *tables, uint32_t threads)
        : width_(width), height_(height), stride_(byte_stride(width)),
          step_(chosen_isa() == Isa::avx2 ? step_bytes_avx2 : step_bytes_baseline),
          scratch_(threads, std::vector<uint16_t>(byte_scratch_words(width))) {
        programs_.reserve(count);
        jobs_.reserve(count);
        for (uint32_t g = 0; g < count; ++g) {
            programs_.push_back(dense_program(rule, tables + g * rule.entries()));
            jobs_.push_back(byte_job(programs_.back()));
        }
        buffers_.assign(size_t{2} * count * grid_bytes(), 0);
    }

    void step_rows(uint32_t grid, uint32_t parity, uint32_t y0, uint32_t y1,
                   uint32_t thread) override {
        // A copy, because threads stepping other rows of the same grid at once each need their own
        // y0, y1 and scratch.
        ByteJob job = jobs_[grid];
        job.from = buffer(grid, parity);
        job.to = buffer(grid, parity ^ 1u);
        job.width = width_;
        job.height = height_;
        job.y0 = y0;
        job.y1 = y1;
        job.scratch = scratch_[thread].data();
        step_(job);
    }

    void read(uint32_t grid, uint32_t parity, uint8_t *cells) const override {
        const uint8_t *from = const_cast<ByteGrids *>(this)->buffer(grid, parity);
        for (uint32_t y = 0; y < height_; ++y)
            std::memcpy(cells + size_t{y} * width_, from + y * stride_ + 1, width_);
    }

    void write(uint32_t grid, uint32_t parity, const uint8_t *cells) override {
        uint8_t *to = buffer(grid, parity);
        for (uint32_t y = 0; y < height_; ++y) {
            std::memcpy(to + y * stride_ + 1, cells + size_t{y} * width_, width_);
            // Must follow the copy, as the ghosts are taken from the row's own cells: in a row one
            // cell wide both become that cell.
            fill_ghosts(to + y * stride_, width_);
        }
    }

    // A generation of 2^21 cells takes a few milliseconds.
    uint64_t shared_from() const override { return uint64_t{1} << 21; }

    std::string kernel() const override {
        return std::string("bytes/") + isa_name(chosen_isa());
    }

private:
    // A width of 100 gives a stride of 192, so a grid 50 rows high takes 9600 bytes.
    size_t grid_bytes() const { return stride_ * height_; }
    // The two copies of a grid lie side by side: grid 3 with parity 1 is block 7, counted from 0.
    uint8_t *buffer(uint32_t grid, uint32_t parity) {
        return buffers_.data() + (size_t{2} * grid + parity) * grid_bytes();
    }

    uint32_t width_, height_;
    size_t stride_;
    void (*step_)(const ByteJob &);
    std::vector<DenseProgram> programs_;  // reserved: the jobs point into them
    std::vector<ByteJob> jobs_;
    std::vector<uint8_t> buffers_;
    std::vector<std::vector<uint16_t>> scratch_;  // one per thread
};

}  // namespace

std::unique_ptr<GridStore> make_byte_grids(const DenseRule &rule, uint32_t count, uint32_t width,
                                           uint32_t height, const uint8_t *tables,
                                           uint32_t threads) {
    return std::make_unique<ByteGrids>(rule, count, width, height, tables, threads);
}

}  // namespace tessomat::native
