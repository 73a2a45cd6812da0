// Compiled for any x86-64 (SSE2).
#define TESSOMAT_KERNEL_NAMESPACE baseline
#define TESSOMAT_STEP_PACKED step_packed_baseline
#include "native/dense/packed_kernels.inl"
