// Binomial coefficients modulo 2^32 for any 32-bit arguments, in a time that
// does not grow with them: the value that 32-bit wrapping arithmetic would
// give if the exact coefficient were formed first.
#pragma once

#include <cstdint>

namespace tessomat {

// C(n, k) mod 2^32 for 0 <= k <= n.  A few hundred multiplications at most,
// whatever n and k are.
uint32_t binomial_mod_2_32(uint32_t n, uint32_t k);

}  // namespace tessomat
