// Grids of one byte per cell as the native engine's byte kernels read and
// write them, and the kernels' one entry, compiled once per instruction set
// (byte_kernels.inl); byte_grids.cpp calls the one chosen at run time.
//
// Row y is at y * stride, cell x at byte x + 1 of its row, with a ghost cell
// on either side (byte 0 holds cell width - 1, byte width + 1 holds cell 0),
// so that a kernel reads a row's west and east neighbours on the torus
// without a test.  The stride leaves room for whole vectors past the ghosts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "native/dense/dense_rule.hpp"

namespace tessomat::native {

inline size_t byte_stride(uint32_t width) { return (size_t{width} + 2 + 63) / 64 * 64 + 64; }

// Sets the ghost cells of the row that starts at `row`.
inline void fill_ghosts(uint8_t *row, uint32_t width) {
    row[0] = row[width];
    row[width + 1] = row[1];
}

// Words of scratch a ByteJob needs for a grid `width` cells wide.
inline size_t byte_scratch_words(uint32_t width) { return 4 * ((size_t{width} + 2 + 31) / 32 * 32); }

// What a kernel reads of a DenseProgram: plain values and pointers, so that
// the sources compiled per instruction set use nothing of the standard
// library (whose inline functions the linker would keep in one build only).
struct ByteJob {
    LookUp look_up;
    uint32_t states;
    uint32_t places;  // neighbours read (9 for a block)
    int dx[9], dy[9];
    const uint16_t *weights;
    const uint32_t *terms;
    const uint8_t *next;
    uint32_t columns;
    // Rows y0 .. y1 - 1 of the next generation of the grid at `from` (width
    // x height, byte_stride(width) apart) into `to`, ghosts included.
    const uint8_t *from;
    uint8_t *to;
    uint32_t width, height, y0, y1;
    uint16_t *scratch;  // byte_scratch_words(width)
};

ByteJob byte_job(const DenseProgram &program);

void step_bytes_baseline(const ByteJob &job);
void step_bytes_avx2(const ByteJob &job);

}  // namespace tessomat::native
