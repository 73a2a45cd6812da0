/*
 * Numbers the ways a cell's eight neighbours can be spread over the states, using binomial
 * coefficients modulo 2^32. Both the index and the count of indices rest on binomial, which
 * settles signs and trivial cases before calling binomial_mod_2_32.
 */
#include "ranking/neighbourhood.hpp"

#include <stdexcept>

#include "ranking/wrapped_binomial.hpp"

namespace tessomat {

int32_t binomial(int32_t n, int32_t k) {
    if (k == 0)
        return 1;
    if (k < 0)
        throw std::length_error("vector too long");
    uint32_t value;
    if (n >= 0) {
        // Besides giving 0, this keeps n - k from wrapping in binomial_mod_2_32.
        if (k > n)
            return 0;
        value = binomial_mod_2_32(static_cast<uint32_t>(n), static_cast<uint32_t>(k));
    } else {
        // C(n, k) = (-1)^k C(k - n - 1, k) for negative n; k - n - 1 < 2^32.
        const auto m = static_cast<uint32_t>(int64_t(k) - n - 1);
        // For n = -2 and k = 3, m is 4 and C(4, 3) = 4, and the odd k turns it into -4.
        value = binomial_mod_2_32(m, static_cast<uint32_t>(k));
        if (k % 2)
            value = 0u - value;
    }
    return static_cast<int32_t>(value);
}

uint32_t max_index(uint32_t states) {
    return static_cast<uint32_t>(binomial(static_cast<int32_t>(states + 7u), 8));
}

uint32_t get_index(const NeighbourCounts &neighbours, uint32_t states) {
    uint32_t index = 0;
    uint32_t remaining = 8;  // neighbours not yet placed, as a wrapping 32-bit value
    for (int i = 1; i < kMaxStates; ++i) {
        const int32_t v = neighbours[i];
        if (v > 0) {
            const uint32_t x = states - static_cast<uint32_t>(i);
            const auto upper = static_cast<int32_t>(remaining + x);
            const auto lower = static_cast<int32_t>(remaining - static_cast<uint32_t>(v) + x);
            // Adds the number of ways with fewer than v neighbours in state i. With 3 states, one
            // neighbour in state 1 and two in state 2 give (45 - 36) + (8 - 6) = 11.
            index += static_cast<uint32_t>(binomial(upper, static_cast<int32_t>(x))) -
                     static_cast<uint32_t>(binomial(lower, static_cast<int32_t>(x)));
        }
        remaining -= static_cast<uint32_t>(v);
    }
    return index;
}

std::array<uint32_t, kBinomialTableSize * kBinomialTableSize> binomial_table() {
    std::array<uint32_t, kBinomialTableSize * kBinomialTableSize> table{};
    for (int n = 1; n < kBinomialTableSize; ++n)
        for (int k = 0; k < kBinomialTableSize; ++k)
            table[kBinomialTableSize * k + n] = static_cast<uint32_t>(binomial(n, k));
    return table;
}

}  // namespace tessomat
