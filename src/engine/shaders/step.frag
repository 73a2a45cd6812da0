#version 330 core
// One generation of an outer-totalistic automaton on a torus.  The engine
// builds one program per state count and layout: STATES (1 to 14), NEXT_TABLE
// (1 when the next state comes from a table indexed by the per-state counts,
// with NEXT_TABLE_KEYS keys per state in base KEY_BASE; 0 when the counts are
// ranked into the neighbourhood index and the rule table is read), ROW_BLOCKS,
// ROWS_PER_CHANNEL and MULTISET_RANK (1 when a row-block program ranks the
// multiset of the neighbours' states and reads the rule table reordered by
// that rank) are defined before this text, so that every loop over
// states and rows has a constant bound and unrolls completely.
//
// ROW_BLOCKS 0: one cell per texel and per fragment (what the window shows).
// ROW_BLOCKS 1: ROWS_PER_TEXEL rows of a column in one texel, ROWS_PER_CHANNEL
// to each of its four 8-bit channels (core/row_blocks.hpp), one texel per
// fragment, so that the nine texels fetched serve ROWS_PER_TEXEL cells; the
// last texel row holds lastRows rows.
//
// The places where a cell's position on its torus matters are the texel whose
// next value the fragment computes (fragment_place), the texel rows around it
// (rows_around) and the first entries of the automaton's tables (rule_base,
// next_table_base): the TILED variant, which holds many automata in one
// texture, replaces only those.

uniform usampler2D inputStates;  // current generation (see ROW_BLOCKS), wrap mode REPEAT
uniform usampler2D rule;         // rule table, RULE_ENTRIES_PER_TEXEL 4-bit entries per texel
uniform usampler2D nextTable;    // NEXT_TABLE: next state by (current state, counts)
uniform vec2 texelSize;          // 1 / texture width, 1 / texture height

// RULE_ENTRIES_PER_TEXEL and RULE_TEXTURE_WIDTH come from the engine's prelude.

// The neighbour at offset (dx, dy) of the cell at normalised centre `at`.  The
// sampler's REPEAT wrap makes the torus: nearest sampling of a texel centre
// picks that texel exactly, and the offset is added in whole texels before the
// wrap, so no coordinate is compared or reduced here.
#define NEIGHBOUR(at, dx, dy) textureOffset(inputStates, at, ivec2(dx, dy)).r

#ifdef TILED
// Many automata of one size in one texture (engine/batch.hpp).  Tile t,
// counted along rows of tilesAcross tiles, holds one torus between two border
// columns; each border texel stands for the texel across the torus's left or
// right edge and computes that texel's next value, so that it always holds a
// copy of it and every texel finds its neighbours in a row at fixed offsets,
// as on a single torus.  The rows below and above are found on the tile's own
// texel rows.  The tile's table (rule or next-state table) starts at entry
// t * tableEntries.
uniform ivec2 tileSize;      // texels of a tile: the torus's, plus 2 border columns
uniform int lastTexelRow;    // the torus's texel rows - 1
uniform int tilesAcross;
uniform int tileCount;
uniform uint tableEntries;

// The fragment's tile.  Division of the texel centre in floating point: exact
// enough for any texture size (the centre is half a texel from a tile's edge),
// and far cheaper than an integer division on most hardware.
ivec2 tile_of_fragment()
{
    return ivec2(gl_FragCoord.xy / vec2(tileSize));
}

// The centre of the texel whose next value this fragment computes (its own
// between the borders, the one it stands for on a border), and in `row` that
// texel's row on its torus.
vec2 fragment_place(out int row)
{
    ivec2 origin = tile_of_fragment() * tileSize;
    ivec2 texel = ivec2(gl_FragCoord.xy) - origin;
    int last = tileSize.x - 2;  // the torus's last column, counted from the border
    texel.x = texel.x == 0 ? last : (texel.x > last ? 1 : texel.x);
    row = texel.y;
    return vec2(origin + texel) + 0.5;
}

// The centres (in texels) of the texel rows below and above the fragment's on
// its torus, from the centre `y` of its own, which is texel row `row`.
vec2 rows_around(float y, int row)
{
    float first = y - float(row);
    return vec2(row == 0 ? first + float(lastTexelRow) : y - 1.0,
                row == lastTexelRow ? first : y + 1.0);
}

// First entry of the fragment's tile's table.  The empty end of the last row
// of tiles reads the last table: what it computes is never read back.
uint tile_table_base()
{
    ivec2 tile = tile_of_fragment();
    return uint(min(tile.y * tilesAcross + tile.x, tileCount - 1)) * tableEntries;
}

uint rule_base()
{
    return tile_table_base();
}

uint next_table_base()
{
    return tile_table_base();
}
#else
// The centre of the texel whose next value this fragment computes, and in
// `row` its row on the torus.
vec2 fragment_place(out int row)
{
    row = int(gl_FragCoord.y);
    return gl_FragCoord.xy;
}

// The centres (in texels) of the texel rows below and above the fragment's:
// the sampler's REPEAT wraps them around the torus.
vec2 rows_around(float y, int row)
{
    return vec2(y - 1.0, y + 1.0);
}

// Rule entry of current state 0 and neighbourhood index 0.
uint rule_base()
{
    return 0u;
}

// Next-state table entry of current state 0 with every neighbour in state 0.
uint next_table_base()
{
    return 0u;
}
#endif

// 4-bit entry `entry` of a table packed like the rule texture.
uint packed_entry(usampler2D table, uint entry)
{
    uint texel = entry / RULE_ENTRIES_PER_TEXEL;
    uint word = texelFetch(table, ivec2(int(texel % RULE_TEXTURE_WIDTH),
                                        int(texel / RULE_TEXTURE_WIDTH)), 0).r;
    return (word >> ((entry % RULE_ENTRIES_PER_TEXEL) * 4u)) & 15u;
}

#if STATES > 2 && !NEXT_TABLE
// C(r + y - 1, y) at [9 y + r], for y = 2 .. 13 and r = 0 .. 8: the number of
// count vectors of y states that sum to less than r.  Rows 0 and 1 are unused.
const uint kBelow[126] = uint[126](
    0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u,
    0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u,
    0u, 1u, 3u, 6u, 10u, 15u, 21u, 28u, 36u,
    0u, 1u, 4u, 10u, 20u, 35u, 56u, 84u, 120u,
    0u, 1u, 5u, 15u, 35u, 70u, 126u, 210u, 330u,
    0u, 1u, 6u, 21u, 56u, 126u, 252u, 462u, 792u,
    0u, 1u, 7u, 28u, 84u, 210u, 462u, 924u, 1716u,
    0u, 1u, 8u, 36u, 120u, 330u, 792u, 1716u, 3432u,
    0u, 1u, 9u, 45u, 165u, 495u, 1287u, 3003u, 6435u,
    0u, 1u, 10u, 55u, 220u, 715u, 2002u, 5005u, 11440u,
    0u, 1u, 11u, 66u, 286u, 1001u, 3003u, 8008u, 19448u,
    0u, 1u, 12u, 78u, 364u, 1365u, 4368u, 12376u, 31824u,
    0u, 1u, 13u, 91u, 455u, 1820u, 6188u, 18564u, 50388u,
    0u, 1u, 14u, 105u, 560u, 2380u, 8568u, 27132u, 77520u);

// Number of neighbourhood indices, C(STATES + 7, 8).
const uint kIndices[15] = uint[15](0u, 1u, 9u, 45u, 165u, 495u, 1287u, 3003u, 6435u,
                                   12870u, 24310u, 43758u, 75582u, 125970u, 203490u);
#endif

#if MULTISET_RANK
// The rank of the multiset of a cell's neighbours' states among all multisets
// of eight states (core/multiset_rank.hpp): the states sorted descending by a
// network of 19 compare-exchanges, then one term per position from kRankTerms
// (C(a + 7 - j, 8 - j) at j RANK_TERMS_PER_POSITION + a, from the engine's
// prelude).  The rule texture is reordered by this rank at upload, so that the
// cost is the same for every state count.
#define ORDER(i, j) { uint low = min(n[i], n[j]); n[i] = max(n[i], n[j]); n[j] = low; }

uint multiset_rank(uint n[8])
{
    ORDER(0, 2) ORDER(1, 3) ORDER(4, 6) ORDER(5, 7)
    ORDER(0, 4) ORDER(1, 5) ORDER(2, 6) ORDER(3, 7)
    ORDER(0, 1) ORDER(2, 3) ORDER(4, 5) ORDER(6, 7)
    ORDER(2, 4) ORDER(3, 5)
    ORDER(1, 4) ORDER(3, 6)
    ORDER(1, 2) ORDER(3, 4) ORDER(5, 6)
    uint rank = 0u;
    for (int j = 0; j < 8; ++j)
        rank += kRankTerms[j * RANK_TERMS_PER_POSITION + int(n[j])];
    return rank;
}
#endif

// The count fields of a neighbour in state s: a 4-bit count per state (a
// count never exceeds 8), states 0..7 in .x and 8..13 in .y, so that the sum
// of the fields of a cell's neighbours holds their number in each state.
uvec2 count_fields(uint s)
{
#if STATES <= 8
    return uvec2(1u << (s * 4u), 0u);
#else
    uint one = 1u << ((s & 7u) * 4u);
    return s < 8u ? uvec2(one, 0u) : uvec2(0u, one);
#endif
}

// Next state of a cell in state `current` whose neighbours' count fields sum
// to `counts`.
uint next_state_of_counts(uint current, uvec2 counts)
{
#if STATES == 1
    return 0u;  // the only rule entry is state 0
#elif STATES == 2
    // The neighbourhood index of two states is the number of live neighbours.
    return packed_entry(rule, rule_base() + current * 9u + ((counts.x >> 4u) & 15u));
#elif NEXT_TABLE
    // The counts of states 1 .. STATES - 1 as digits in base KEY_BASE are the
    // key of the table (core/next_table.hpp), NEXT_TABLE_KEYS keys per state.
    uint key = 0u;
    for (int t = STATES - 1; t >= 1; --t)
        key = key * KEY_BASE + ((counts.x >> uint(4 * t)) & 15u);
    return packed_entry(nextTable, next_table_base() + current * NEXT_TABLE_KEYS + key);
#else
    // Lexicographic rank of (c_1, ..., c_{STATES-1}) among the count vectors
    // that sum to at most 8, where r_i = 8 - c_1 - ... - c_{i-1}:
    //   index = C(STATES + 7, 8) - 1 - c_0 - sum over i = 2 .. STATES-1 of
    //           C(r_i + STATES - i, STATES - i + 1),
    // one table entry per state instead of a difference of two binomials.
    uint index = kIndices[STATES] - 1u;
    uint remaining = 8u - ((counts.x >> 4u) & 15u);
    for (int i = 2; i < STATES; ++i) {
        index -= kBelow[9 * (STATES - i + 1) + int(remaining)];
        remaining -= ((i < 8 ? counts.x : counts.y) >> (uint(i & 7) * 4u)) & 15u;
    }
    index -= remaining;  // what is left is c_0
    return packed_entry(rule, rule_base() + current * kIndices[STATES] + index);
#endif
}

// Next state of a cell in state `current` whose neighbours are in states n[0..7].
uint next_state(uint current, uint n[8])
{
#if STATES == 2
    // The neighbourhood index of two states is the number of live neighbours.
    uint index = 0u;
    for (int k = 0; k < 8; ++k)
        index += n[k];
    return packed_entry(rule, rule_base() + current * 9u + index);
#elif MULTISET_RANK
    return packed_entry(rule, rule_base() + current * kIndices[STATES] + multiset_rank(n));
#else
    uvec2 counts = uvec2(0u);
    for (int k = 0; k < 8; ++k)
        counts += count_fields(n[k]);
    return next_state_of_counts(current, counts);
#endif
}

#if !ROW_BLOCKS
layout (location = 0) out uint nextstate;

void main()
{
    int row;
    vec2 at = fragment_place(row) * texelSize;
    uint n[8] = uint[8](NEIGHBOUR(at, -1, -1), NEIGHBOUR(at, 0, -1), NEIGHBOUR(at, 1, -1),
                        NEIGHBOUR(at, -1, 0), NEIGHBOUR(at, 1, 0),
                        NEIGHBOUR(at, -1, 1), NEIGHBOUR(at, 0, 1), NEIGHBOUR(at, 1, 1));
    nextstate = next_state(texture(inputStates, at).r, n);
}
#else
layout (location = 0) out uvec4 nextstates;

#ifndef TILED
uniform int lastTexelRow;  // texel rows - 1
#endif
uniform int lastRows;      // rows held by the last texel row, 1 to ROWS_PER_TEXEL

#define TEXEL(at, dx) textureOffset(inputStates, at, ivec2(dx, 0))

#define ROWS_PER_TEXEL (4 * ROWS_PER_CHANNEL)
#define BITS_PER_CELL (8 / ROWS_PER_CHANNEL)
const uint kCellMask = (1u << BITS_PER_CELL) - 1u;

// Row r of a texel.
uint texel_row(uvec4 texel, int r)
{
    return (texel[r / ROWS_PER_CHANNEL] >> uint(BITS_PER_CELL * (r % ROWS_PER_CHANNEL))) &
           kCellMask;
}

// Rows j R - 1 .. j R + R of one column, R = ROWS_PER_TEXEL: c[0] below the
// texel, c[1..R] its rows, c[R + 1] above it.  Below texel row 0 is the last
// row of the grid; above the grid's last row (in the last texel row) is row 0.
void column(uvec4 below, uvec4 here, uvec4 above, bool first, bool last,
            out uint c[ROWS_PER_TEXEL + 2])
{
    c[0] = texel_row(below, first ? lastRows - 1 : ROWS_PER_TEXEL - 1);
    uint wrapped = texel_row(above, 0);
    c[1] = texel_row(here, 0);
    for (int r = 1; r < ROWS_PER_TEXEL; ++r)
        c[r + 1] = last && lastRows == r ? wrapped : texel_row(here, r);
    c[ROWS_PER_TEXEL + 1] = wrapped;
}

void main()
{
    int row;
    vec2 place = fragment_place(row);
    vec2 around = rows_around(place.y, row) * texelSize.y;
    vec2 at = place * texelSize;
    vec2 below = vec2(at.x, around.x), above = vec2(at.x, around.y);
    bool first = row == 0;
    bool last = row == lastTexelRow;
    uint w[ROWS_PER_TEXEL + 2], m[ROWS_PER_TEXEL + 2], e[ROWS_PER_TEXEL + 2];
    column(TEXEL(below, -1), TEXEL(at, -1), TEXEL(above, -1), first, last, w);
    column(TEXEL(below, 0), TEXEL(at, 0), TEXEL(above, 0), first, last, m);
    column(TEXEL(below, 1), TEXEL(at, 1), TEXEL(above, 1), first, last, e);
    uvec4 next = uvec4(0u);
#if MULTISET_RANK
    for (int k = 0; k < ROWS_PER_TEXEL; ++k) {
        uint n[8] = uint[8](w[k], m[k], e[k], w[k + 1], e[k + 1], w[k + 2], m[k + 2], e[k + 2]);
        next[k / ROWS_PER_CHANNEL] |= next_state(m[k + 1], n)
                                      << uint(BITS_PER_CELL * (k % ROWS_PER_CHANNEL));
    }
#else
    // The count fields of every cell fetched, once each; the side columns'
    // sums over three rows serve the cell of the middle row.
    uvec2 sides[ROWS_PER_TEXEL + 2], middle[ROWS_PER_TEXEL + 2];
    for (int r = 0; r < ROWS_PER_TEXEL + 2; ++r) {
        sides[r] = count_fields(w[r]) + count_fields(e[r]);
        middle[r] = count_fields(m[r]);
    }
    for (int k = 0; k < ROWS_PER_TEXEL; ++k) {
        uvec2 counts = sides[k] + sides[k + 1] + sides[k + 2] + middle[k] + middle[k + 2];
        next[k / ROWS_PER_CHANNEL] |= next_state_of_counts(m[k + 1], counts)
                                      << uint(BITS_PER_CELL * (k % ROWS_PER_CHANNEL));
    }
#endif
    nextstates = next;
}
#endif
