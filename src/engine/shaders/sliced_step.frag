#version 330 core
// One generation of a 3- to 5-state automaton on a torus, 32 cells per
// fragment.  A cell's state is held in bit planes: cell x of a row is bit
// x % 32 of word x / 32 in each plane, bit 0 of its state in .r, bit 1 in .g
// and, from 5 states, bit 2 in .b.  The last word of a row holds lastBits
// cells and zeros above them.
//
// Each state's neighbour count is added bit-parallel with full adders into
// four planes, decoded into one mask per count value, and next_planes, which
// the engine writes for the automaton's rule (core/sliced_rule.hpp), combines
// those masks into the next state's planes.  STATES is defined before this text.

// The planes of a texel: .x and .y up to 4 states, .x, .y and .z from 5 (the
// fourth word of those texels is unused).
#if STATES <= 4
#define PLANE_WORDS uvec2
#define PLANES(at, dx, dy) textureOffset(inputPlanes, at, ivec2(dx, dy)).rg
#else
#define PLANE_WORDS uvec4
#define PLANES(at, dx, dy) textureOffset(inputPlanes, at, ivec2(dx, dy))
#endif

layout (location = 0) out PLANE_WORDS nextplanes;

uniform usampler2D inputPlanes;  // current generation, wrap mode REPEAT
uniform vec2 texelSize;          // 1 / words per row, 1 / rows
uniform int lastWord;            // words per row - 1
uniform int lastBits;            // cells in the last word of a row, 1 to 32

// Sum and carry of three bit planes.
void full_add(uint a, uint b, uint c, out uint sum, out uint carry)
{
    uint t = a ^ b;
    sum = t ^ c;
    carry = (a & b) | (t & c);
}

// The cells in state s (1 to STATES - 1) among those of the planes p.
uint in_state(PLANE_WORDS p, int s)
{
#if STATES == 3
    return s == 1 ? p.x : p.y;  // no cell is in state 3
#elif STATES == 4
    return s == 1 ? p.x & ~p.y : (s == 2 ? p.y & ~p.x : p.x & p.y);
#else
    // No cell is in states 5 to 7: state 4 is the only one with bit 2, and
    // state 3 the only one with bits 0 and 1.
    return s == 4 ? p.z : (s == 3 ? p.x & p.y : (s == 1 ? p.x & ~p.y : p.y & ~p.x) & ~p.z);
#endif
}

// Masks e[0..8] of the cells that have 0 .. 8 of the eight neighbour masks n
// set.  The count is ones + 2 twos + 4 fours + 8 eights; a count of 8 has
// no other bit.
void count_masks(uint n[8], out uint e[9])
{
    uint sa, ca, sb, cb;
    full_add(n[0], n[1], n[2], sa, ca);
    full_add(n[3], n[4], n[5], sb, cb);
    uint sh = n[6] ^ n[7], ch = n[6] & n[7];
    uint ones, c1;
    full_add(sa, sb, sh, ones, c1);
    uint t, c2;
    full_add(ca, cb, ch, t, c2);
    uint twos = t ^ c1, c3 = t & c1;
    uint fours = c2 ^ c3, eights = c2 & c3;
    uint low[4] = uint[4](~ones & ~twos, ones & ~twos, ~ones & twos, ones & twos);
    uint belowFour = ~(fours | eights);
    for (int k = 0; k < 4; ++k) {
        e[k] = low[k] & belowFour;
        e[k + 4] = low[k] & fours;
    }
    e[8] = eights;
}

// Planes of the cells west and east of the cells of `word`, whose row
// neighbours are `west` and `east`.
PLANE_WORDS west_of(PLANE_WORDS word, PLANE_WORDS west, uint westBit)
{
    return (word << 1) | ((west >> westBit) & 1u);
}

PLANE_WORDS east_of(PLANE_WORDS word, PLANE_WORDS east, uint eastBit)
{
    return (word >> 1) | ((east & 1u) << eastBit);
}

void main()
{
    vec2 at = gl_FragCoord.xy * texelSize;
    int word = int(gl_FragCoord.x);
    // The cell west of bit 0 is the last cell of the previous word: bit 31, or
    // for the first word the last cell of the row.  The cell east of the row's
    // last cell is bit 0 of the first word.
    uint westBit = word == 0 ? uint(lastBits - 1) : 31u;
    uint eastBit = word == lastWord ? uint(lastBits - 1) : 31u;

    PLANE_WORDS above = PLANES(at, 0, 1), below = PLANES(at, 0, -1), here = PLANES(at, 0, 0);
    PLANE_WORDS n[8] = PLANE_WORDS[8](west_of(above, PLANES(at, -1, 1), westBit), above,
                          east_of(above, PLANES(at, 1, 1), eastBit),
                          west_of(below, PLANES(at, -1, -1), westBit), below,
                          east_of(below, PLANES(at, 1, -1), eastBit),
                          west_of(here, PLANES(at, -1, 0), westBit),
                          east_of(here, PLANES(at, 1, 0), eastBit));

    uint e[9 * (STATES - 1)];
    for (int s = 1; s < STATES; ++s) {
        uint m[8], counts[9];
        for (int k = 0; k < 8; ++k)
            m[k] = in_state(n[k], s);
        count_masks(m, counts);
        for (int k = 0; k < 9; ++k)
            e[9 * (s - 1) + k] = counts[k];
    }
    uint current[STATES];
#if STATES <= 4
    current[0] = ~(here.x | here.y);
#else
    current[0] = ~(here.x | here.y | here.z);
#endif
    for (int s = 1; s < STATES; ++s)
        current[s] = in_state(here, s);

    PLANE_WORDS next = next_planes(e, current);
    // Bits above the row's last cell stay zero.
    uint valid = word == lastWord && lastBits < 32 ? (1u << uint(lastBits)) - 1u : ~0u;
    nextplanes = next & PLANE_WORDS(valid);
}
