/*
 * Checks a rule and its table, and recasts the table so that a cell's next state is found by one
 * index. The caller's table has a row per state and a column per count vector; dense_program moves
 * each entry to a column given by a key or, when keys would grow too large, by a rank, while a
 * block table keeps its order. dense_rule_of and dense_table_problem must accept the input first,
 * since dense_program does not check it. byte_job then exposes the program as plain values and
 * pointers.
 */
#include "native/dense/dense_rule.hpp"

#include "native/dense/byte_kernel.hpp"

#include <algorithm>
#include <functional>
#include <sstream>

namespace tessomat::native {

namespace {

// After step i the result is C(n - k + i, i), so each division is exact: C(5, 2) goes 4, then 4 *
// 5 / 2 = 10.
uint64_t choose(uint64_t n, uint64_t k) {
    if (k > n)
        return 0;
    uint64_t result = 1;
    for (uint64_t i = 1; i <= k; ++i)
        result = result * (n - k + i) / i;
    return result;
}

// Every count vector (c_1 .. c_{states-1}) summing to at most `size`, in
// increasing lexicographic order: a vector's position is its table column.
void each_vector(uint32_t states, uint32_t size,
                 const std::function<void(const std::vector<uint32_t> &)> &visit) {
    std::vector<uint32_t> counts(states > 0 ? states - 1 : 0, 0);
    std::function<void(uint32_t, uint32_t)> extend = [&](uint32_t position, uint32_t left) {
        if (position == counts.size()) {
            visit(counts);
            return;
        }
        // State 0's count is whatever is left over. For 3 states and size 2 the order is (0,0),
        // (0,1), (0,2), (1,0), (1,1), (2,0).
        for (uint32_t c = 0; c <= left; ++c) {
            counts[position] = c;
            extend(position + 1, left - c);
        }
        counts[position] = 0;
    };
    extend(0, size);
}

uint64_t key_count(const DenseRule &rule) {
    uint64_t keys = 1;
    for (uint32_t s = 1; s < rule.states; ++s)
        keys *= rule.neighbours() + 1;
    return keys;
}

}  // namespace

uint32_t DenseRule::neighbours() const {
    uint32_t n = 0;
    for (uint32_t m = mask; m; m &= m - 1)
        ++n;
    return n;
}

// The ways to share the neighbours out among the states: 4 neighbours and 3 states give C(6, 4) =
// 15.
uint64_t DenseRule::vectors() const { return choose(states - 1 + neighbours(), neighbours()); }

uint64_t DenseRule::entries() const { return block ? 512u : uint64_t{states} * vectors(); }

bool dense_rule_of(const std::string &kind, uint32_t states, DenseRule &rule,
                   std::string &problem) {
    rule = DenseRule{};
    rule.states = states;
    if (kind == "block")
        rule.block = true;
    else if (kind == "vonNeumann")
        rule.mask = kVonNeumannMask;
    else if (kind == "hexagonal")
        rule.mask = kHexagonalMask;
    else if (kind != "Moore") {
        problem = "kind must be block, Moore, vonNeumann or hexagonal, not " + kind;
        return false;
    }
    const uint32_t least = rule.block ? 2u : 1u;
    if (states < least || states > kDenseMaxStates) {
        std::ostringstream out;
        out << "Cannot compute the batch: states is " << states << ", but it must be from "
            << least << " to " << kDenseMaxStates;
        problem = out.str();
        return false;
    }
    return true;
}

std::string dense_table_problem(const DenseRule &rule, const uint8_t *table) {
    const uint64_t entries = rule.entries();
    const uint32_t top = rule.block ? 2u : rule.states;
    for (uint64_t e = 0; e < entries; ++e)
        if (table[e] >= top) {
            std::ostringstream out;
            // dense_request_problem splits this text at the first " is " to insert the table
            // number, so that wording must stay.
            out << "entry " << e << " is " << int(table[e]) << ", but it must be 0 to "
                << top - 1;
            return out.str();
        }
    return {};
}

bool uses_keys(const DenseRule &rule) {
    const uint64_t keys = key_count(rule);
    // The largest key has all neighbours in the highest state and must fit 16 bits, as the weights
    // do. With 8 neighbours, 6 states give 6561 * 8 = 52488 and pass; 7 states give 472392 and do
    // not.
    const uint64_t largest = keys / (rule.neighbours() + 1) * rule.neighbours();
    return largest < 65536 && keys * rule.states <= (uint64_t{1} << 20);
}

DenseProgram dense_program(const DenseRule &rule, const uint8_t *table) {
    DenseProgram program;
    program.rule = rule;
    // Places run row by row from offset (-1, -1), bit 8 of the mask first: i = 5 is bit 3 and
    // offset (1, 0). A block takes all nine, its centre included.
    for (int i = 0; i < 9; ++i)
        if (rule.block || ((rule.mask >> (8 - i)) & 1u))
            program.offsets.emplace_back(i % 3 - 1, i / 3 - 1);
    if (rule.block) {
        program.look_up = LookUp::kBlock;
        program.columns = 512;
        program.next.assign(table, table + 512);
        program.next.resize(512 + kNextSlack, 0);
        return program;
    }
    const uint32_t states = rule.states;
    const uint32_t n = rule.neighbours();
    const uint64_t vectors = rule.vectors();
    uint64_t column = 0;
    if (uses_keys(rule)) {
        program.look_up = LookUp::kKey;
        // Counts are digits in base n + 1: for n = 4 and 3 states the weights are 1 and 5, and
        // counts (2, 1) make key 7. Keys whose digits add up to more than n never occur and keep
        // 0.
        uint32_t weight = 1;
        for (uint32_t s = 1; s < states; ++s, weight *= n + 1)
            program.weights[s] = static_cast<uint16_t>(weight);
        program.columns = static_cast<uint32_t>(key_count(rule));
        program.next.assign(uint64_t{states} * program.columns, 0);
        each_vector(states, n, [&](const std::vector<uint32_t> &counts) {
            uint64_t key = 0;
            for (uint32_t s = 1; s < states; ++s)
                key += uint64_t{counts[s - 1]} * program.weights[s];
            for (uint32_t s = 0; s < states; ++s)
                program.next[s * program.columns + key] = table[s * vectors + column];
            ++column;
        });
        program.next.resize(program.next.size() + kNextSlack, 0);
        return program;
    }
    program.look_up = LookUp::kRank;
    // The k-th smallest of the neighbours' states, a, adds C(a + k, k + 1):
    // the multiset's sorted states plus their places are a combination of n
    // numbers, ranked in the combinatorial number system.
    for (uint32_t k = 0; k < n; ++k)
        for (uint32_t a = 0; a < 16; ++a)
            program.terms[k * 16 + a] = static_cast<uint32_t>(choose(a + k, k + 1));
    program.columns = static_cast<uint32_t>(vectors);
    program.next.assign(uint64_t{states} * program.columns, 0);
    each_vector(states, n, [&](const std::vector<uint32_t> &counts) {
        uint32_t left = n;
        for (uint32_t c : counts)
            left -= c;
        // k runs on across the states, being the place in sorted order: neighbours 0, 1, 1, 2 add
        // 0 + 1 + 1 + 5 = 7. Ranks leave no gaps, so there are just as many columns as vectors.
        uint32_t rank = 0, k = 0;
        for (uint32_t s = 0; s < states; ++s)
            for (uint32_t c = s == 0 ? left : counts[s - 1]; c > 0; --c, ++k)
                rank += program.terms[k * 16 + s];
        for (uint32_t s = 0; s < states; ++s)
            program.next[s * program.columns + rank] = table[s * vectors + column];
        ++column;
    });
    program.next.resize(program.next.size() + kNextSlack, 0);
    return program;
}

// The job borrows the program's arrays, so the program must outlive it and stay where it is. The
// grid fields stay zero until step_rows fills them in.
ByteJob byte_job(const DenseProgram &program) {
    ByteJob job{};
    job.look_up = program.look_up;
    job.states = program.rule.states;
    job.places = static_cast<uint32_t>(program.offsets.size());
    for (uint32_t k = 0; k < job.places; ++k) {
        job.dx[k] = program.offsets[k].first;
        job.dy[k] = program.offsets[k].second;
    }
    job.weights = program.weights.data();
    job.terms = program.terms.data();
    job.next = program.next.data();
    job.columns = program.columns;
    return job;
}

}  // namespace tessomat::native
