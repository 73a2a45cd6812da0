#version 330 core
// One generation of two-state rules of the 3 x 3 block (a 512-entry table per
// automaton: MAP and isotropic non-totalistic rules) on tori, 32 cells to a
// word.  Cell x of a row is bit x % 32 of word x / 32; the last word of a row
// holds lastBits cells and zeros above them.  Automata of one size are tiles
// of one texture, four rows to a texel of four words, row 0 the upper one (a
// pattern file's first), so that the nine texels a fragment fetches serve 128
// cells.  Tile t's table is 16 words in four texels of tileTables, word j
// holding entries 32 j to 32 j + 31, entry 32 j + b in bit b.
//
// The tables come reordered (engine/packed_block_tiles.cpp): a cell's entry
// is at (U << 6) | (M << 3) | D, where U, M and D are the three cells of the
// row above, its own row and the row below as bits 0 (west) to 2 (east), so
// that each is one shift and mask of a row's plane.
//
// When every tile has the same rule, the program is built with that rule as a
// circuit of bitwise operations (engine/block_circuit_text.hpp), which
// computes the 32 cells of a word at once and needs no table.

uniform usampler2D inputWords;  // current generation, packed
uniform usampler2D tileTables;  // four texels per tile: its 512-bit table
uniform int lastWord;           // words per row (of a tile) - 1
uniform int lastBits;           // cells in the last word of a row, 1 to 32
uniform ivec2 tileSize;         // texels of a tile: words across, texel rows
uniform int lastRows;           // rows in a tile's last texel row, 1 to 4

layout (location = 0) out uvec4 nextwords;

// Bit b of the result: the cell west (east) of cell b of `word`, which is
// word `index` of its row, with `west` (`east`) the word before (after) it on
// the torus.
uint west_plane(uint word, uint west, int index)
{
    uint westBit = index == 0 ? uint(lastBits - 1) : 31u;
    return (word << 1) | ((west >> westBit) & 1u);
}

uint east_plane(uint word, uint east, int index)
{
    uint eastBit = index == lastWord ? uint(lastBits - 1) : 31u;
    return (word >> 1) | ((east & 1u) << eastBit);
}

#define TEXEL(x, y) texelFetch(inputWords, ivec2(x, y), 0)

// Rows 4 j - 1 .. 4 j + 4 of one column of words, for texel row j: c[0] the
// row before the texel's (above it), c[1..4] its rows, c[5] the row after.
// Before the tile's first row is its last; after its last row is row 0.
void column(uvec4 before, uvec4 here, uvec4 after, bool first, bool last, out uint c[6])
{
    c[0] = first ? before[lastRows - 1] : before.w;
    uint wrapped = after.x;
    c[1] = here.x;
    for (int r = 1; r < 4; ++r)
        c[r + 1] = last && lastRows == r ? wrapped : here[r];
    c[5] = wrapped;
}

void main()
{
    ivec2 tile = ivec2(gl_FragCoord.xy / vec2(tileSize));
    ivec2 origin = tile * tileSize;
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 local = p - origin;
    int lastRow = tileSize.y - 1;
    int west = local.x == 0 ? p.x + lastWord : p.x - 1;
    int east = local.x == lastWord ? origin.x : p.x + 1;
    int before = local.y == 0 ? p.y + lastRow : p.y - 1;
    int after = local.y == lastRow ? origin.y : p.y + 1;
    bool first = local.y == 0, last = local.y == lastRow;
    uint w[6], m[6], e[6];
    column(TEXEL(west, before), TEXEL(west, p.y), TEXEL(west, after), first, last, w);
    column(TEXEL(p.x, before), TEXEL(p.x, p.y), TEXEL(p.x, after), first, last, m);
    column(TEXEL(east, before), TEXEL(east, p.y), TEXEL(east, after), first, last, e);

    uint hw[6], he[6];
    for (int r = 0; r < 6; ++r) {
        hw[r] = west_plane(m[r], w[r], local.x);
        he[r] = east_plane(m[r], e[r], local.x);
    }
    uvec4 next;
    uint valid = local.x == lastWord && lastBits < 32 ? (1u << uint(lastBits)) - 1u : ~0u;
#ifdef BLOCK_CIRCUIT
    // Every tile has the one rule of block_rule: 32 cells at once, rows k
    // (above), k + 1 and k + 2 (below) of c[].
    for (int k = 0; k < 4; ++k)
        next[k] = block_rule(uint[9](hw[k], m[k], he[k], hw[k + 1], m[k + 1], he[k + 1],
                                     hw[k + 2], m[k + 2], he[k + 2])) & valid;
#else
    uint table[16];
    for (int t = 0; t < 4; ++t) {
        uvec4 words = texelFetch(tileTables, ivec2(4 * tile.x + t, tile.y), 0);
        for (int k = 0; k < 4; ++k)
            table[4 * t + k] = words[k];
    }
    for (int k = 0; k < 4; ++k) {
        // Rows k (above), k + 1 (the cells') and k + 2 (below) of c[].  The
        // three cells of a row around cell b >= 2 are bits b - 2 to b of its
        // east plane (whose bit lastBits - 1 is the wrapped east cell of a
        // row's last word); around cells 0 and 1, one bit of each plane.
        uint word = 0u;
        for (int b = 0; b < 2; ++b) {
            uint row[3];
            for (int r = 0; r < 3; ++r)
                row[r] = ((hw[k + r] >> uint(b)) & 1u) | (((m[k + r] >> uint(b)) & 1u) << 1) |
                         (((he[k + r] >> uint(b)) & 1u) << 2);
            uint index = (row[0] << 6) | (row[1] << 3) | row[2];
            word |= ((table[index >> 5u] >> (index & 31u)) & 1u) << uint(b);
        }
        for (int b = 2; b < 32; ++b) {
            uint index = (((he[k] >> uint(b - 2)) & 7u) << 6) |
                         (((he[k + 1] >> uint(b - 2)) & 7u) << 3) | ((he[k + 2] >> uint(b - 2)) & 7u);
            word |= ((table[index >> 5u] >> (index & 31u)) & 1u) << uint(b);
        }
        next[k] = word & valid;
    }
#endif
    // Rows after the tile's last row stay zero.
    nextwords = last ? next * uvec4(greaterThan(ivec4(lastRows), ivec4(0, 1, 2, 3))) : next;
}
