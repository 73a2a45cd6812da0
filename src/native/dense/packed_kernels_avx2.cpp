// Compiled with AVX2 (see CMakeLists.txt).
#define TESSOMAT_KERNEL_NAMESPACE avx2
#define TESSOMAT_STEP_PACKED step_packed_avx2
#include "native/dense/packed_kernels.inl"
