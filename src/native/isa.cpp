/*
 * Picks the instruction set for the kernels by asking the processor, then the operating system,
 * and keeps the answer for the life of the process.
 */
#include "native/isa.hpp"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace tessomat::native {

namespace {

bool has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const bool osxsave = c & (1u << 27), avx = c & (1u << 28);
    if (!osxsave || !avx)
        return false;
    // The operating system must save the upper halves of the registers.
    unsigned low = 0, high = 0;
    // This instruction faults unless OSXSAVE is set, so the test above has to come first. Mask 0x6
    // asks for both the SSE and the AVX register state.
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 0x6) != 0x6)
        return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return b & (1u << 5);
#else
    return false;
#endif
}

}  // namespace

Isa chosen_isa() {
    // Initialised on the first call only, so a later change of the environment has no effect.
    static const Isa chosen = [] {
        const char *asked = std::getenv("TESSOMAT_NATIVE_ISA");
        if (asked != nullptr && std::strcmp(asked, "baseline") == 0)
            return Isa::baseline;
        return has_avx2() ? Isa::avx2 : Isa::baseline;
    }();
    return chosen;
}

const char *isa_name(Isa isa) { return isa == Isa::avx2 ? "avx2" : "baseline"; }

}  // namespace tessomat::native
