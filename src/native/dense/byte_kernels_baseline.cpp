// Compiled for any x86-64 (SSE2).
#define TESSOMAT_KERNEL_NAMESPACE baseline
#define TESSOMAT_STEP_BYTES step_bytes_baseline
#include "native/dense/byte_kernels.inl"
