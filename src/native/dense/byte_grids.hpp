// Grids held a byte per cell (native/dense/byte_kernel.hpp), for every rule
// kind and state count.
#pragma once

#include <memory>

#include "native/dense/dense_batch.hpp"

namespace tessomat::native {

std::unique_ptr<GridStore> make_byte_grids(const DenseRule &rule, uint32_t count, uint32_t width,
                                           uint32_t height, const uint8_t *tables,
                                           uint32_t threads);

}  // namespace tessomat::native
