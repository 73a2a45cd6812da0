// Binomial coefficients and the binomial table read by the step program.
// Prints every failed check and exits non-zero when there was one.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <random>
#include <vector>
#include <stdexcept>
#include <string>
#include <utility>

#include "ranking/neighbourhood.hpp"
#include "ranking/wrapped_binomial.hpp"
#include "check.hpp"

namespace {

using Pairs = std::initializer_list<std::pair<int, int>>;

using test::check;

std::string call(int n, int k) {
    return "binomial(" + std::to_string(n) + ", " + std::to_string(k) + ")";
}

void check_binomial(int n, int k, int64_t expected) {
    try {
        const int32_t got = tessomat::binomial(n, k);
        check(got == expected, call(n, k) + " = " + std::to_string(got) + ", expected " +
                                   std::to_string(expected));
    } catch (const std::exception &e) {
        check(false, call(n, k) + " threw " + e.what());
    }
}

// Pascal's triangle by additions only, in 64 bits: pascal[n][k] = C(n, k).
struct Pascal {
    int64_t value[32][32] = {};
    Pascal() {
        for (int n = 0; n < 32; ++n) {
            value[n][0] = 1;
            for (int k = 1; k <= n; ++k)
                value[n][k] = value[n - 1][k - 1] + (k < n ? value[n - 1][k] : 0);
        }
    }
};

void test_edge_cases() {
    for (int n : {0, 1, 5, 31, 1000, -1, -7, INT32_MIN, INT32_MAX})
        check_binomial(n, 0, 1);
    for (auto [n, k] : Pairs{{3, 5}, {0, 1}, {0, 31}, {7, 8}, {30, 31}, {13, 14}})
        check_binomial(n, k, 0);
    // Negative n: (-1)^k C(k - n - 1, k).
    check_binomial(-1, 3, -1);
    check_binomial(-1, 4, 1);
    check_binomial(-3, 2, 6);
    check_binomial(-10, 2, 55);
    check_binomial(-2, 3, -4);
    // The largest table entries; their partial products exceed 32 bits.
    check_binomial(31, 15, 300540195);
    check_binomial(31, 16, 300540195);
    check_binomial(30, 15, 155117520);
    check_binomial(21, 13, 203490);
    check_binomial(20, 8, 125970);
}

void test_negative_k_throws() {
    for (auto [n, k] : Pairs{{5, -1}, {0, -1}, {-3, -2}, {31, INT32_MIN}}) {
        try {
            tessomat::binomial(n, k);
            check(false, call(n, k) + " did not throw");
        } catch (const std::length_error &e) {
            check(std::string(e.what()) == "vector too long",
                  call(n, k) + " threw length_error \"" + e.what() + "\"");
        } catch (const std::exception &e) {
            check(false, call(n, k) + " threw another exception: " + e.what());
        }
    }
}

void test_exact_over_table_range(const Pascal &pascal) {
    for (int n = 0; n < 32; ++n)
        for (int k = 0; k < 32; ++k)
            check_binomial(n, k, pascal.value[n][k]);
}

void test_max_index(const Pascal &pascal) {
    check(tessomat::max_index(0) == 0, "max_index(0) = 0");
    for (uint32_t s = 1; s <= 14; ++s)
        check(tessomat::max_index(s) == pascal.value[s + 7][8],
              "max_index(" + std::to_string(s) + ") = C(s + 7, 8)");
}

void test_binomial_table(const Pascal &pascal) {
    const auto table = tessomat::binomial_table();
    check(table.size() == 32 * 32, "table has 32 x 32 cells");
    for (int k = 0; k < 32; ++k) {
        check(table[32 * k] == 0, "column 0, row " + std::to_string(k) + " is 0");
        for (int n = 1; n < 32; ++n) {
            const auto expected = static_cast<uint32_t>(pascal.value[n][k]);
            check(table[32 * k + n] == expected,
                  "cell (" + std::to_string(n) + ", " + std::to_string(k) + ") = " +
                      std::to_string(table[32 * k + n]) + ", expected " +
                      std::to_string(expected));
        }
    }
}

void test_get_index() {
    tessomat::NeighbourCounts counts{};
    counts[1] = 2;
    counts[2] = 1;
    counts[3] = 3;
    check(tessomat::get_index(counts, 4) == 91, "get_index of (2, 2, 1, 3) with 4 states = 91");
    counts = {};
    counts[1] = 8;
    check(tessomat::get_index(counts, 14) == 203489, "eight in state 1 with 14 states");
    counts = {};
    counts[3] = 1;
    try {
        tessomat::get_index(counts, 2);
        check(false, "a count above the number of states did not throw");
    } catch (const std::length_error &e) {
        check(std::string(e.what()) == "vector too long", "get_index length_error text");
    }
}

// Pascal's triangle in wrapping 32-bit additions is C(n, k) mod 2^32 exactly:
// checked against it past the factor-by-factor range (k and n - k over 32).
void test_wrapped_against_pascal() {
    const uint32_t rows = 400;
    std::vector<uint32_t> row{1};
    for (uint32_t n = 0; n < rows; ++n) {
        for (uint32_t k = 0; k <= n; ++k)
            if (tessomat::binomial_mod_2_32(n, k) != row[k]) {
                check(false, "C(" + std::to_string(n) + ", " + std::to_string(k) +
                                 ") mod 2^32 differs from Pascal's triangle");
                return;
            }
        std::vector<uint32_t> next(n + 2, 1);
        for (uint32_t k = 1; k <= n; ++k)
            next[k] = row[k - 1] + row[k];
        row = next;
    }
}

// Pascal's rule C(n, k) = C(n - 1, k - 1) + C(n - 1, k) holds modulo 2^32 for
// every n (negative n included) and k >= 1: checked where n and k are far
// beyond anything a loop over k could reach.
void test_pascal_rule_for_huge_arguments() {
    std::mt19937 random(19);
    std::uniform_int_distribution<int32_t> any(INT32_MIN + 1, INT32_MAX);
    int failed = 0;
    for (int i = 0; i < 300 && failed < 5; ++i) {
        const int32_t n = any(random);
        int32_t k = any(random);
        if (k < 1)
            k = k == INT32_MIN + 1 ? 1 : -k;
        if (i % 3 == 0)  // k close to n, where both k and n - k are large
            k = std::max(1, n - static_cast<int32_t>(random() % 1000));
        const auto sum = static_cast<uint32_t>(tessomat::binomial(n - 1, k - 1)) +
                         static_cast<uint32_t>(tessomat::binomial(n - 1, k));
        if (static_cast<uint32_t>(tessomat::binomial(n, k)) != sum) {
            ++failed;
            check(false, "Pascal's rule fails at " + call(n, k));
        }
    }
    // The symmetry C(n, k) = C(n, n - k) across the two ways of computing.
    for (uint32_t n : {4294967295u, 4294967294u, 3000000019u, 2147483648u})
        for (uint32_t k : {1u, 8u, 33u, 1000u, 2147483647u})
            check(tessomat::binomial_mod_2_32(n, k) == tessomat::binomial_mod_2_32(n, n - k),
                  "symmetry of C(" + std::to_string(n) + ", " + std::to_string(k) + ")");
}

}  // namespace

int main() {
    const Pascal pascal;
    test_edge_cases();
    test_negative_k_throws();
    test_exact_over_table_range(pascal);
    test_max_index(pascal);
    test_binomial_table(pascal);
    test_get_index();
    test_wrapped_against_pascal();
    test_pascal_rule_for_huge_arguments();
    return test::summary();
}
