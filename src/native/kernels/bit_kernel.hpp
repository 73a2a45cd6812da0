// The bit-sliced step of a BitRule on any word type V (a 64-bit word or
// Lanes): from the nine planes of each cell's 3 x 3 block of live cells,
// whether it is live next, and the Generations counter of the dying states.
// Included by the kernels compiled once per instruction set, each defining
// TESSOMAT_KERNEL_NAMESPACE, so that each build's copies of these functions
// keep names of their own and the linker never mixes them.
#pragma once

#include <cstdint>

#include "native/kernels/bit_rule.hpp"

namespace tessomat::native {
inline namespace TESSOMAT_KERNEL_NAMESPACE {

// The nine planes of a block: cell i of the block (rows from the upper one,
// each from the west) is planes[i]; planes[4] is the centre.
template <class V> struct Block {
    V planes[9];
};

// (low, high) bits of the sum of three planes.
template <class V> inline void add3(V a, V b, V c, V &low, V &high) {
    const V ab = a ^ b;
    low = ab ^ c;
    high = (a & b) | (ab & c);
}

// Whether each count 0..8 of live neighbours, in four bit planes, equals k.
template <class V> inline V count_is(const V bits[4], const V inverted[4], int k) {
    V match = (k & 1) ? bits[0] : inverted[0];
    match &= (k & 2) ? bits[1] : inverted[1];
    match &= (k & 4) ? bits[2] : inverted[2];
    return match & ((k & 8) ? bits[3] : inverted[3]);
}

template <class V> inline V live_next_by_counts(const Block<V> &block, uint32_t birth,
                                                uint32_t survival) {
    const V *p = block.planes;
    V up0, up1, down0, down1;
    add3(p[0], p[1], p[2], up0, up1);
    add3(p[6], p[7], p[8], down0, down1);
    const V mid0 = p[3] ^ p[5], mid1 = p[3] & p[5];
    V bits[4], carry;
    add3(up0, mid0, down0, bits[0], carry);
    // Four bits of weight two: their sum's bits of weight 2, 4 and 8.
    const V x = up1 ^ mid1, y = down1 ^ carry;
    const V a = up1 & mid1, b = down1 & carry, c = x & y;
    bits[1] = x ^ y;
    bits[2] = a ^ b ^ c;
    bits[3] = a & b;
    V inverted[4];
    for (int i = 0; i < 4; ++i)
        inverted[i] = ~bits[i];
    const V centre = p[4];
    V next = centre & ~centre;
    for (int k = 0; k <= 8; ++k) {
        const bool born = (birth >> k) & 1, stays = (survival >> k) & 1;
        if (!born && !stays)
            continue;
        const V match = count_is(bits, inverted, k);
        next |= born && stays ? match : born ? match & ~centre : match & centre;
    }
    return next;
}

// The circuit's nodes evaluated in order into `values` (room for every node
// and the two constants: kMaxCircuitValues).
template <class V> inline V live_next_by_circuit(const Block<V> &block, const KernelRule &rule,
                                                 V *values) {
    const V zero = block.planes[4] & ~block.planes[4];
    values[0] = zero;
    values[1] = ~zero;
    for (uint32_t n = 0; n < rule.node_count; ++n) {
        const BlockCircuit::Node &node = rule.nodes[n];
        const V low = values[node.low], high = values[node.high];
        values[n + 2] = low ^ ((low ^ high) & block.planes[node.cell]);
    }
    return values[rule.root];
}

template <class V> inline V live_next(const Block<V> &block, const KernelRule &rule, V *values) {
    return rule.counts ? live_next_by_counts(block, rule.birth, rule.survival)
                       : live_next_by_circuit(block, rule, values);
}

// The next dying counter (bit planes dying[0..bits)) of the cells: a dying
// cell counts on and stops at the last state; a live cell that is not live
// next starts at 1.  `live` is the cells' live plane now.
template <class V> inline void dying_next(V *dying, uint32_t bits, uint32_t states, V live,
                                          V live_next) {
    V any = live & ~live;
    for (uint32_t j = 0; j < bits; ++j)
        any |= dying[j];
    // The last dying state (states - 2 on the counter) turns 0.
    V last = any;
    for (uint32_t j = 0; j < bits; ++j)
        last &= ((states - 2) >> j) & 1 ? dying[j] : ~dying[j];
    V carry = any & ~last;
    for (uint32_t j = 0; j < bits; ++j) {
        const V bit = dying[j] & ~last;
        dying[j] = bit ^ carry;
        carry &= bit;
    }
    dying[0] |= live & ~live_next;
}

}  // namespace TESSOMAT_KERNEL_NAMESPACE
}  // namespace tessomat::native
