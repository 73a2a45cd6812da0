// Which vector instructions the native engine's kernels use.  Each kernel
// source is compiled once per instruction set (see cmake/native_isa.cmake);
// the choice is made once, at run time, from what the processor reports, so
// that one build runs on any x86-64 and uses AVX2 where it is there.
#pragma once

namespace tessomat::native {

enum class Isa { baseline, avx2 };

// The best instruction set this processor and its operating system support,
// unless TESSOMAT_NATIVE_ISA=baseline asks for the baseline (to test it on a
// machine that has more).
Isa chosen_isa();
const char *isa_name(Isa isa);

}  // namespace tessomat::native
