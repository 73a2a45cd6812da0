// Compiled for any x86-64 (SSE2).
#define TESSOMAT_KERNEL_NAMESPACE baseline
#define TESSOMAT_STEP_TILES step_tiles_baseline
#include "native/soups/tile_kernel.inl"
