// C(n, k) = n! / (k! (n - k)!) splits into a power of two and an odd part.
// The power is 2^e with e the number of carries when k and n - k are added in
// base 2 (Kummer); the odd part is a quotient of odd parts of factorials, and
// odd numbers are units modulo 2^32, so the division is a multiplication by an
// inverse.  For a small k (or n - k) the odd parts come from the k factors of
// n (n-1) ... (n-k+1) directly; otherwise from odd factorials, whose products
// of consecutive odd numbers are read off precomputed polynomials.
#include "ranking/wrapped_binomial.hpp"

#include <algorithm>
#include <array>
#include <bitset>

namespace tessomat {

namespace {

constexpr int kBits = 32;

int twos(uint32_t x) { return __builtin_ctz(x); }
int ones(uint32_t x) { return static_cast<int>(std::bitset<32>(x).count()); }

// The inverse of an odd number modulo 2^32, by Newton's iteration: each step
// doubles the number of correct low bits, starting from 3.
uint32_t inverse(uint32_t odd) {
    uint32_t x = odd;
    for (int i = 0; i < 4; ++i)
        x *= 2u - odd * x;
    return x;
}

// A polynomial in x modulo 2^32, kept to degree 31: it is only ever evaluated
// at even x, where x^32 and higher powers vanish modulo 2^32.
using Poly = std::array<uint32_t, kBits>;

Poly multiply(const Poly &a, const Poly &b) {
    Poly c{};
    for (int i = 0; i < kBits; ++i)
        for (int j = 0; i + j < kBits; ++j)
            c[i + j] += a[i] * b[j];
    return c;
}

// p(x + shift) for a power-of-two shift.
Poly shifted(const Poly &p, uint32_t shift) {
    // C(d, e) for d < 32, by Pascal's rule (exact: the largest is C(31, 15)).
    static const auto choose = [] {
        std::array<std::array<uint32_t, kBits>, kBits> c{};
        for (int d = 0; d < kBits; ++d) {
            c[d][0] = 1;
            for (int e = 1; e <= d; ++e)
                c[d][e] = c[d - 1][e - 1] + (e < d ? c[d - 1][e] : 0);
        }
        return c;
    }();
    Poly q{};
    for (int d = 0; d < kBits; ++d) {
        uint32_t power = 1;  // shift^(d - e), for e from d down
        for (int e = d; e >= 0 && power != 0; --e, power *= shift)
            q[e] += p[d] * choose[d][e] * power;
    }
    return q;
}

// block[t](x) = (x + 1)(x + 3) ... (x + 2^(t+1) - 1): the product of the 2^t
// odd numbers that follow an even x.  block[t+1](x) = block[t](x) block[t](x + 2^(t+1)).
const std::array<Poly, kBits> &blocks() {
    static const auto table = [] {
        std::array<Poly, kBits> b{};
        b[0][0] = 1;
        b[0][1] = 1;
        for (int t = 0; t + 1 < kBits; ++t)
            b[t + 1] = multiply(b[t], shifted(b[t], uint32_t(2) << t));
        return b;
    }();
    return table;
}

// p(x) for an even x.  x^d vanishes modulo 2^32 once d times the number of
// twos in x reaches 32, so only the terms below that are summed.
uint32_t evaluate(const Poly &p, uint32_t x) {
    if (x == 0)
        return p[0];
    const int s = twos(x);
    const int terms = std::min(kBits, (kBits + s - 1) / s);
    uint32_t value = 0;
    for (int d = terms - 1; d >= 0; --d)
        value = value * x + p[d];
    return value;
}

// The product of the odd numbers 1, 3, ..., up to m, modulo 2^32: one block
// per set bit of their count, each starting where the previous one ended.
uint32_t odd_product(uint32_t m) {
    const uint32_t count = m / 2 + (m & 1);
    uint32_t value = 1, start = 0;
    for (int t = kBits - 1; t >= 0; --t) {
        if (count >> t & 1) {
            value *= evaluate(blocks()[t], start);
            start += uint32_t(2) << t;  // wraps to 0 after the last possible block
        }
    }
    return value;
}

// The odd part of m! modulo 2^32: m! is the product over i >= 0 of the odd
// numbers up to m / 2^i, times a power of two.
uint32_t odd_factorial(uint32_t m) {
    uint32_t value = 1;
    for (; m > 1; m >>= 1)
        value *= odd_product(m);
    return value;
}

// The longest product formed factor by factor.
constexpr uint32_t kDirectFactors = 32;

}  // namespace

uint32_t binomial_mod_2_32(uint32_t n, uint32_t k) {
    const uint32_t j = std::min(k, n - k);
    uint32_t numerator = 1, denominator = 1;
    int power;
    if (j <= kDirectFactors) {
        // C(n, j) = (n - j + 1) ... n / j!, odd parts and twos apart.
        power = 0;
        for (uint32_t b = 1; b <= j; ++b) {
            const uint32_t factor = n - j + b;
            power += twos(factor) - twos(b);
            numerator *= factor >> twos(factor);
            denominator *= b >> twos(b);
        }
    } else {
        power = ones(k) + ones(n - k) - ones(n);
        numerator = odd_factorial(n);
        denominator = odd_factorial(k) * odd_factorial(n - k);
    }
    if (power >= kBits)
        return 0;
    return (numerator * inverse(denominator)) << power;
}

}  // namespace tessomat
