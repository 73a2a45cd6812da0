#version 330 core
// One generation of an outer-totalistic automaton on a torus, one fragment per
// cell: count the eight neighbours per state, rank the counts into the
// neighbourhood index, look the next state up in the rule table.
in vec2 TexCoords;

layout (location = 0) out uint nextstate;

uniform usampler2D uBinomial;    // C(n, k) at texel (n, k)
uniform usampler2D inputStates;  // current generation, one state per texel
uniform usampler2D rule;         // rule table, eight 4-bit entries per texel
uniform int numStates;
uniform int inputWidth;
uniform int inputHeight;
uniform int ruleRowLength;       // rule entries per current state: max_index(numStates)

// RULE_ENTRIES_PER_TEXEL and RULE_TEXTURE_WIDTH come from the engine's prelude.

int binomial(int n, int k)
{
    return int(texelFetch(uBinomial, ivec2(n, k), 0).r);
}

void main()
{
    ivec2 cell = ivec2(gl_FragCoord.xy);
    uint curstate = texelFetch(inputStates, cell, 0).r;

    // Neighbouring columns and rows on the torus, found by comparison: an
    // integer modulo per sample costs far more on most hardware.
    ivec3 columns = ivec3(cell.x == 0 ? inputWidth - 1 : cell.x - 1, cell.x,
                          cell.x == inputWidth - 1 ? 0 : cell.x + 1);
    ivec3 rows = ivec3(cell.y == 0 ? inputHeight - 1 : cell.y - 1, cell.y,
                       cell.y == inputHeight - 1 ? 0 : cell.y + 1);

    // Counts per state as 4-bit fields: states 0..7 in `low`, 8..13 in `high`.
    // A field never exceeds 9, and no array is written at a dynamic index.  The
    // 3 x 3 loops have constant bounds and no early exits: they unroll completely.
    uint low = 0u;
    uint high = 0u;
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 3; ++y) {
            uint s = texelFetch(inputStates, ivec2(columns[x], rows[y]), 0).r;
            uint one = 1u << ((s & 7u) * 4u);
            low += s < 8u ? one : 0u;
            high += s < 8u ? 0u : one;
        }
    }
    // The cell was counted among its own 3 x 3 block.
    uint self = 1u << ((curstate & 7u) * 4u);
    low -= curstate < 8u ? self : 0u;
    high -= curstate < 8u ? 0u : self;

    // Every cell holds a state below numStates, so the counts of the states
    // above are zero and add nothing.  A bound that is the same for every
    // fragment keeps the loop short for few states and compact for many.
    int index = 0;
    int remaining = 8;
    for (int i = 1; i < numStates; ++i) {
        int v = int(((i < 8 ? low : high) >> (uint(i & 7) * 4u)) & 15u);
        if (v > 0) {
            int x = numStates - i;
            index += binomial(remaining + x, x) - binomial(remaining - v + x, x);
        }
        remaining -= v;
    }

    uint entry = curstate * uint(ruleRowLength) + uint(index);
    uint texel = entry / RULE_ENTRIES_PER_TEXEL;
    uint word = texelFetch(rule, ivec2(int(texel % RULE_TEXTURE_WIDTH), int(texel / RULE_TEXTURE_WIDTH)), 0).r;
    uint newstate = (word >> ((entry % RULE_ENTRIES_PER_TEXEL) * 4u)) & 15u;

    nextstate = newstate;
}
