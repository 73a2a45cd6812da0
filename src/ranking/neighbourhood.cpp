#include "ranking/neighbourhood.hpp"

#include <algorithm>
#include <stdexcept>

namespace tessomat {

namespace {

// C(m, j) for 0 <= j <= m, by the product m-j+1 ... m / j!, each partial product
// p_b = C(m-j+b, b) being exact.  The intermediate product is formed in 128 bits,
// so no step overflows; beyond 64 bits the value wraps, which only matters for
// arguments far outside the table's range.
int64_t choose(int64_t m, int64_t j) {
    __int128 p = 1;
    for (int64_t b = 1; b <= j; ++b)
        p = static_cast<int64_t>(p * (m - j + b) / b);
    return static_cast<int64_t>(p);
}

}  // namespace

int32_t binomial(int32_t n, int32_t k) {
    if (k == 0)
        return 1;
    if (k < 0)
        throw std::length_error("vector too long");
    int64_t value;
    if (n >= 0) {
        if (k > n)
            return 0;
        value = choose(n, std::min<int64_t>(k, int64_t(n) - k));
    } else {
        // C(n, k) = (-1)^k C(k - n - 1, k) for negative n.
        const int64_t m = int64_t(k) - n - 1;
        value = choose(m, std::min<int64_t>(k, m - k));
        if (k % 2)
            value = -value;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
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
