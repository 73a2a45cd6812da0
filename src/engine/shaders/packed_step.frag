#version 330 core
// One generation of a two-state automaton on a torus, 32 cells to a word.
// Cell x of a row is bit x % 32 of word x / 32; the last word of a row holds
// lastBits cells and zeros above them.  The eight neighbour counts are added
// bit-parallel with full adders, and the rule is applied as one mask per count.
//
// Automata of one size are tiles of one texture (engine/packed_batch.hpp; one
// automaton alone is a texture of one tile), four rows to a texel of four
// words, so that the nine texels a fragment fetches serve 128 cells.  Each
// tile wraps around on its own torus and has its own rule in one texel of
// tileRules.

uniform usampler2D inputWords;  // current generation, packed
uniform int lastWord;           // words per row (of a tile) - 1
uniform int lastBits;           // cells in the last word of a row, 1 to 32

// Sum and carry of three bit planes.
void full_add(uint a, uint b, uint c, out uint sum, out uint carry)
{
    uint t = a ^ b;
    sum = t ^ c;
    carry = (a & b) | (t & c);
}

// Bit b of the result: the cell west (east) of cell b of `word`, which is
// word `index` of its row, with `west` (`east`) the word before (after) it on
// the torus.  West of bit 0 is the last cell of the word before: bit 31, or
// for the row's first word the row's last cell; east of the row's last cell
// is bit 0 of the first word.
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

// The next word of the cells of `here` (word `index` of its row), from its
// west and east planes and the sums and carries of the three cells above
// (sa, ca) and below (sb, cb) each cell; bit k of born_at (stays_at) says
// whether a dead (live) cell with k live neighbours is live next.
uint next_word(uint here, uint hw, uint he, uint sa, uint ca, uint sb, uint cb, int index,
               uint born_at, uint stays_at)
{
    // Count = ones + 2 twos + 4 fours + 8 eights, each a bit plane.
    uint sh = hw ^ he, ch = hw & he;
    uint ones, c1;
    full_add(sa, sb, sh, ones, c1);
    uint t, c2;
    full_add(ca, cb, ch, t, c2);
    uint twos = t ^ c1, c3 = t & c1;
    uint fours = c2 ^ c3, eights = c2 & c3;

    // The count decoded: is[k] marks the cells with k live neighbours (eights
    // is set only for 8, when the other planes are clear).
    uint quiet = ~(fours | eights);
    uint low[4] = uint[4](~ones & ~twos, ones & ~twos, ~ones & twos, ones & twos);
    uint is[9] = uint[9](low[0] & quiet, low[1] & quiet, low[2] & quiet, low[3] & quiet,
                         low[0] & fours, low[1] & fours, low[2] & fours, low[3] & fours,
                         eights);
    uint born = 0u, stays = 0u;
    for (int k = 0; k <= 8; ++k) {
        // All ones when bit k of the mask is set: that bit moved to the sign.
        born |= is[k] & uint(int(born_at << uint(31 - k)) >> 31);
        stays |= is[k] & uint(int(stays_at << uint(31 - k)) >> 31);
    }
    uint next = (here & stays) | (~here & born);
    // Bits above the row's last cell stay zero.
    uint valid = index == lastWord && lastBits < 32 ? (1u << uint(lastBits)) - 1u : ~0u;
    return next & valid;
}

layout (location = 0) out uvec4 nextwords;

uniform usampler2D tileRules;   // texel (tile column, tile row): birth | survival << 9
uniform ivec2 tileSize;         // texels of a tile: words across, texel rows
uniform int lastRows;           // rows in a tile's last texel row, 1 to 4

#define TEXEL(x, y) texelFetch(inputWords, ivec2(x, y), 0)

// Rows 4 j - 1 .. 4 j + 4 of one column of words, for texel row j: c[0] below
// the texel, c[1..4] its rows, c[5] above it.  Below texel row 0 is the
// grid's last row; above the grid's last row (in the last texel row) is row 0.
void column(uvec4 below, uvec4 here, uvec4 above, bool first, bool last, out uint c[6])
{
    c[0] = first ? below[lastRows - 1] : below.w;
    uint wrapped = above.x;
    c[1] = here.x;
    for (int r = 1; r < 4; ++r)
        c[r + 1] = last && lastRows == r ? wrapped : here[r];
    c[5] = wrapped;
}

void main()
{
    // The fragment's tile.  Division of the texel centre in floating point:
    // exact enough for any texture size (the centre is half a texel from a
    // tile's edge), and far cheaper than an integer division on most hardware.
    ivec2 tile = ivec2(gl_FragCoord.xy / vec2(tileSize));
    ivec2 origin = tile * tileSize;
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 local = p - origin;
    int lastRow = tileSize.y - 1;
    // Columns and texel rows around the fragment's, wrapped on the tile's torus.
    int west = local.x == 0 ? p.x + lastWord : p.x - 1;
    int east = local.x == lastWord ? origin.x : p.x + 1;
    int down = local.y == 0 ? p.y + lastRow : p.y - 1;
    int up = local.y == lastRow ? origin.y : p.y + 1;
    bool first = local.y == 0, last = local.y == lastRow;
    uint w[6], m[6], e[6];
    column(TEXEL(west, down), TEXEL(west, p.y), TEXEL(west, up), first, last, w);
    column(TEXEL(p.x, down), TEXEL(p.x, p.y), TEXEL(p.x, up), first, last, m);
    column(TEXEL(east, down), TEXEL(east, p.y), TEXEL(east, up), first, last, e);

    // Each row's west and east planes, and the sum of its three cells around
    // each cell: shared by the rows above and below it.
    uint hw[6], he[6], s[6], c[6];
    for (int r = 0; r < 6; ++r) {
        hw[r] = west_plane(m[r], w[r], local.x);
        he[r] = east_plane(m[r], e[r], local.x);
        full_add(hw[r], m[r], he[r], s[r], c[r]);
    }
    uint rule = texelFetch(tileRules, tile, 0).r;
    uvec4 next;
    for (int k = 0; k < 4; ++k)
        next[k] = next_word(m[k + 1], hw[k + 1], he[k + 1], s[k + 2], c[k + 2], s[k], c[k],
                            local.x, rule & 511u, rule >> 9);
    // Rows after the grid's last row stay zero.
    nextwords = last ? next * uvec4(greaterThan(ivec4(lastRows), ivec4(0, 1, 2, 3))) : next;
}
