// Compiled with AVX2 (see CMakeLists.txt).
#define TESSOMAT_KERNEL_NAMESPACE avx2
#define TESSOMAT_STEP_TILES step_tiles_avx2
#include "native/soups/tile_kernel.inl"
