#version 330 core
// One generation of automata whose rule reads the 3 x 3 block around a cell
// (BLOCK_RULE 1) or counts the cells of each state among the neighbours that
// `neighbourMask` selects (BLOCK_RULE 0: the von Neumann and hexagonal
// neighbourhoods).  One cell per texel, one byte per cell.
//
// Automata of one size are tiles of one texture, counted along rows of
// tilesAcross tiles; texel row y of a tile is the row y of its grid, row 0
// the upper one (a pattern file's first).  Each tile wraps around on its own
// torus, or with `folded` is joined at its edges as `topology` says (fold),
// and has its own table: tableRows rows of 2^tableShift entries, from
// texel row tile * tableRows of `tables`.  No integer division or remainder
// is taken per cell: most hardware, and llvmpipe's vectors, have none.
//
// BLOCK_RULE 1: the block index has one bit per cell of the block, the upper
// row first, west to east, the upper-left cell the most significant bit; a
// bit is set for a live cell (state 1).  The table says whether the centre is
// live next.  With more than two states it is a Generations rule: a live cell
// that does not stay live starts dying (state 2), a dying cell k moves on to
// k + 1 and the last one to 0, and dying cells are not live neighbours.
//
// BLOCK_RULE 0: the counts (c_1, ..., c_{states-1}) of the neighbours in
// states 1 and above are ranked in lexicographic order among all vectors of
// sum at most neighbourCount, and the table holds the next state of a cell
// in state s at s * indexCount + rank.

uniform usampler2D cells;
uniform usampler2D tables;
uniform ivec2 tileSize;     // cells of a grid across and down
uniform int tilesAcross;
uniform int tableShift;
uniform int tableRows;
uniform uint states;
uniform uint neighbourMask;  // BLOCK_RULE 0: block-index bits of the neighbours
uniform uint neighbourCount;
uniform uint indexCount;     // BLOCK_RULE 0: count vectors of neighbourCount neighbours
uniform bool folded;         // a bounded grid: neighbours found by fold()
uniform int topology;        // engine/neighbourhood_tiles.hpp, Topology::Kind
uniform ivec2 shift;         // Topology's shift_x and shift_y

layout (location = 0) out uint next;

uint table_entry(int tile, uint entry)
{
    int e = int(entry);
    int x = e & ((1 << tableShift) - 1);
    return texelFetch(tables, ivec2(x, tile * tableRows + (e >> tableShift)), 0).r;
}

#if !BLOCK_RULE
// C(n, k) for the small n and k of a rank: a running product, exact at each
// step because every prefix is itself a binomial coefficient times k!.
uint binomial(uint n, uint k)
{
    uint value = 1u;
    for (uint j = 0u; j < k; ++j)
        value = value * (n - j) / (j + 1u);
    return value;
}
#endif

// The cell of the grid that stands at `c`, a cell at most one step beyond
// the edges of a grid of tileSize, as Golly joins the edges of its bounded
// grids; (-1, -1) beyond a plane's edge.  A cell beyond a corner crosses two
// edges, the second on the second pass.
ivec2 fold(ivec2 c)
{
    ivec2 size = tileSize;
    for (int pass = 0; pass < 2; ++pass) {
        if (c.x < 0 || c.x >= size.x) {
            bool west = c.x < 0;
            if (topology == 1)
                return ivec2(-1);
            if (topology == 5) {  // the left edge is the upper one, the right the lower
                c = west ? ivec2(c.y, 0) : ivec2(c.y, size.y - 1);
                continue;
            }
            c.x += west ? size.x : -size.x;
            if (topology == 3 || topology == 4)
                c.y = size.y - 1 - c.y + shift.y;
            else
                c.y += west ? -shift.y : shift.y;
        }
        if (c.y < 0 || c.y >= size.y) {
            bool north = c.y < 0;
            if (topology == 1)
                return ivec2(-1);
            if (topology == 5) {
                c = north ? ivec2(0, c.x) : ivec2(size.x - 1, c.x);
                continue;
            }
            c.y += north ? size.y : -size.y;
            if (topology == 2 || topology == 4)
                c.x = size.x - 1 - c.x + shift.x;
            else
                c.x += north ? -shift.x : shift.x;
        }
    }
    return c;
}

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    // Division of the texel centre in floating point: exact enough for any
    // texture size (the centre is half a texel from a tile's edge).
    ivec2 tileXY = ivec2(gl_FragCoord.xy / vec2(tileSize));
    ivec2 origin = tileXY * tileSize;
    ivec2 local = p - origin;
    int tile = tileXY.y * tilesAcross + tileXY.x;
    uint here = texelFetch(cells, p, 0).r;
    // Columns and rows around the cell, wrapped on the tile's torus: [0]
    // west or above (the row before), [1] its own, [2] east or below.
    ivec2 last = tileSize - 1;
    int xs[3] = int[3](local.x == 0 ? p.x + last.x : p.x - 1, p.x,
                       local.x == last.x ? origin.x : p.x + 1);
    int ys[3] = int[3](local.y == 0 ? p.y + last.y : p.y - 1, p.y,
                       local.y == last.y ? origin.y : p.y + 1);
    // The block's states, the upper row first; on a bounded grid folded.
    // Counts read only the neighbours they count.
    uint block[9];
    for (int dy = 0; dy < 3; ++dy) {
        for (int dx = 0; dx < 3; ++dx) {
            block[dy * 3 + dx] = 0u;
            if (!bool(BLOCK_RULE) && (neighbourMask & (1u << uint(8 - dy * 3 - dx))) == 0u)
                continue;
            if (folded) {
                ivec2 c = fold(local + ivec2(dx - 1, dy - 1));
                block[dy * 3 + dx] = c.x < 0 ? 0u : texelFetch(cells, origin + c, 0).r;
            } else {
                block[dy * 3 + dx] = texelFetch(cells, ivec2(xs[dx], ys[dy]), 0).r;
            }
        }
    }

#if BLOCK_RULE
    uint index = 0u;
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx)
            index = (index << 1) | uint(block[dy * 3 + dx] == 1u);
    if (here >= 2u)
        next = (here + 1u) % states;
    else if (table_entry(tile, index) == 1u)
        next = 1u;
    else
        next = here == 1u && states > 2u ? 2u : 0u;
#else
    uint counts[14];
    for (int s = 0; s < 14; ++s)
        counts[s] = 0u;
    int bit = 8;
    for (int dy = 0; dy < 3; ++dy) {
        for (int dx = 0; dx < 3; ++dx, --bit) {
            if ((neighbourMask & (1u << uint(bit))) != 0u)
                counts[block[dy * 3 + dx]] += 1u;
        }
    }
    // The rank: for each state i >= 1 with count v, the vectors that agree
    // before position i and hold less than v there.
    uint rank = 0u;
    uint remaining = neighbourCount;
    for (uint i = 1u; i < states; ++i) {
        uint v = counts[i];
        if (v > 0u) {
            uint x = states - i;
            rank += binomial(remaining + x, x) - binomial(remaining - v + x, x);
            remaining -= v;
        }
    }
    next = table_entry(tile, here * indexCount + rank);
#endif
}
