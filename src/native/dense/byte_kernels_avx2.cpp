// Compiled with AVX2 (see CMakeLists.txt).
#define TESSOMAT_KERNEL_NAMESPACE avx2
#define TESSOMAT_STEP_BYTES step_bytes_avx2
#include "native/dense/byte_kernels.inl"
