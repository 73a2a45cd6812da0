#version 330 core
// One generation of a two-state automaton on a torus, 32 cells per fragment.
// Cell x of a row is bit x % 32 of word x / 32; the last word of a row holds
// lastBits cells and zeros above them.  The eight neighbour counts are added
// bit-parallel with full adders, and the rule is applied as one mask per count.
//
// TILED (defined before this text): many automata of one size in one texture
// (engine/packed_batch.hpp), each a tile of tileSize words that wraps around
// on its own torus, with its own rule in one texel of tileRules.

layout (location = 0) out uint nextwords;

uniform usampler2D inputWords;  // current generation, packed; wrap mode REPEAT
uniform int lastWord;           // words per row (of a tile) - 1
uniform int lastBits;           // cells in the last word of a row, 1 to 32

#ifdef TILED
uniform usampler2D tileRules;   // texel (tile column, tile row): birth | survival << 9
uniform ivec2 tileSize;         // words across a tile, rows of a tile
#else
uniform vec2 texelSize;         // 1 / words per row, 1 / rows
uniform uint birth;             // bit k: a dead cell with k live neighbours comes alive
uniform uint survival;          // bit k: a live cell with k live neighbours stays alive
#endif

// Sum and carry of three bit planes.
void full_add(uint a, uint b, uint c, out uint sum, out uint carry)
{
    uint t = a ^ b;
    sum = t ^ c;
    carry = (a & b) | (t & c);
}

// The next word of the cells of `here`, in word `word` of its row, from the
// words at its left (W), in the middle and at its right (E), in the rows above
// and below it on its torus.
uint next_word(uint above, uint aboveW, uint aboveE, uint here, uint hereW, uint hereE,
               uint below, uint belowW, uint belowE, int word, uint born_at, uint stays_at)
{
    // The cell west of bit 0 is the last cell of the previous word: bit 31, or
    // for the first word the last cell of the row.  The cell east of the row's
    // last cell is bit 0 of the first word.
    uint westBit = word == 0 ? uint(lastBits - 1) : 31u;
    uint eastBit = word == lastWord ? uint(lastBits - 1) : 31u;

    // Neighbour planes: bit b of `west` is the state of the cell west of cell b.
    uint aw = (above << 1) | ((aboveW >> westBit) & 1u);
    uint ae = (above >> 1) | ((aboveE & 1u) << eastBit);
    uint hw = (here << 1) | ((hereW >> westBit) & 1u);
    uint he = (here >> 1) | ((hereE & 1u) << eastBit);
    uint bw = (below << 1) | ((belowW >> westBit) & 1u);
    uint be = (below >> 1) | ((belowE & 1u) << eastBit);

    // Count = ones + 2 twos + 4 fours + 8 eights, each a bit plane.
    uint sa, ca, sb, cb;
    full_add(aw, above, ae, sa, ca);
    full_add(bw, below, be, sb, cb);
    uint sh = hw ^ he, ch = hw & he;
    uint ones, c1;
    full_add(sa, sb, sh, ones, c1);
    uint t, c2;
    full_add(ca, cb, ch, t, c2);
    uint twos = t ^ c1, c3 = t & c1;
    uint fours = c2 ^ c3, eights = c2 & c3;

    uint next = 0u;
    for (uint k = 0u; k <= 8u; ++k) {
        uint is = ((k & 1u) != 0u ? ones : ~ones) & ((k & 2u) != 0u ? twos : ~twos) &
                  ((k & 4u) != 0u ? fours : ~fours) & ((k & 8u) != 0u ? eights : ~eights);
        uint born = 0u - ((born_at >> k) & 1u);
        uint stays = 0u - ((stays_at >> k) & 1u);
        next |= is & ((here & stays) | (~here & born));
    }
    // Bits above the row's last cell stay zero.
    uint valid = word == lastWord && lastBits < 32 ? (1u << uint(lastBits)) - 1u : ~0u;
    return next & valid;
}

#ifdef TILED
#define WORD(x, y) texelFetch(inputWords, ivec2(x, y), 0).r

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
    // Columns and rows around the fragment's, wrapped on the tile's torus.
    int west = local.x == 0 ? p.x + lastWord : p.x - 1;
    int east = local.x == lastWord ? origin.x : p.x + 1;
    int down = local.y == 0 ? p.y + lastRow : p.y - 1;
    int up = local.y == lastRow ? origin.y : p.y + 1;
    uint rule = texelFetch(tileRules, tile, 0).r;
    nextwords = next_word(WORD(p.x, up), WORD(west, up), WORD(east, up),
                          WORD(p.x, p.y), WORD(west, p.y), WORD(east, p.y),
                          WORD(p.x, down), WORD(west, down), WORD(east, down),
                          local.x, rule & 511u, rule >> 9);
}
#else
// Words at the left, in the middle and at the right of a row of the torus (the
// sampler's REPEAT wraps the word index).
#define WORD(at, dx, dy) textureOffset(inputWords, at, ivec2(dx, dy)).r

void main()
{
    vec2 at = gl_FragCoord.xy * texelSize;
    nextwords = next_word(WORD(at, 0, 1), WORD(at, -1, 1), WORD(at, 1, 1),
                          WORD(at, 0, 0), WORD(at, -1, 0), WORD(at, 1, 0),
                          WORD(at, 0, -1), WORD(at, -1, -1), WORD(at, 1, -1),
                          int(gl_FragCoord.x), birth, survival);
}
#endif
