#version 330 core
// What the tiles of a batch hold, measured where they are, so that a sweep
// reads back a few numbers per row and column of a grid instead of the grid
// (engine/tile_statistics.hpp).  Item i, the output's fragment i - firstItem
// counted along its rows of outputWidth fragments, is a piece of up to
// pieceTexels texels of a texel row (PASS 1: of a cell column) of a tile: the
// items of a tile are its texel rows (columns) in order, `pieces` items each.
// Pieces keep every fragment's loops short (llvmpipe ends a fragment's loops
// after 65535 iterations in all); the caller adds up their values.  A fragment
// fetches each texel it reads once and takes all the rows the texel holds.
//
// PASS 0 (rows): per row of the texel row, the row's hash (two sums over its
//   non-zero cells of a mix of the cell's column and state, which the caller
//   can recompute) and its non-zero cells.
// PASS 1 (columns): per column, its non-zero cells.
// PASS 2 (counts): the cells of the texel row that differ from `previous`,
//   and the cells in each state (PACKED: the non-zero cells).
//
// PACKED 1: two-state tiles, 32 cells to a word and four rows to a texel
// (engine/packed_batch.hpp).  PACKED 0: row blocks of ROWS_PER_CHANNEL rows to
// a channel (core/row_blocks.hpp), each tile between two border columns.

uniform usampler2D cells;      // the current grids
uniform usampler2D previous;   // the grids to count changed cells against
uniform ivec2 tileTexels;      // texels of a tile, across and down
uniform int firstTexel;        // texel column of a tile's cell 0 (past its border)
uniform int tilesAcross;
uniform ivec2 gridSize;        // cells of a grid, across and down
uniform int items;             // tiles x items per tile
uniform int pieces;            // items of a texel row (PASS 1: of a column)
uniform int pieceTexels;
uniform int firstItem;         // the item of the output's first fragment
uniform int outputWidth;

#if PACKED
#define ROWS_PER_TEXEL 4
#else
#define ROWS_PER_TEXEL (4 * ROWS_PER_CHANNEL)
#define BITS_PER_CELL (8 / ROWS_PER_CHANNEL)
const uint kCellMask = (1u << BITS_PER_CELL) - 1u;

uint texel_row(uvec4 texel, int r)
{
    return (texel[r / ROWS_PER_CHANNEL] >> uint(BITS_PER_CELL * (r % ROWS_PER_CHANNEL))) &
           kCellMask;
}
#endif

#if PASS == 0
// Row r's hash in hashes[r / 2], lanes in components 2 (r % 2) and 2 (r % 2) + 1.
layout(location = 0) out uvec4 hashes[ROWS_PER_TEXEL / 2];
// Row r's non-zero cells: with eight rows, two 16-bit counts to a word (a row
// of row blocks is narrower than 65536 cells), else one row to a word.
layout(location = LIVE_LOCATION) out uvec4 live;  // LIVE_LOCATION: ROWS_PER_TEXEL / 2
#elif PASS == 1
out uint columnLive;
#else
layout(location = 0) out uvec4 changedAndLive;   // changed cells, PACKED: non-zero cells
#if !PACKED
layout(location = 1) out uvec4 census[CENSUS_OUTPUTS];  // cells in states 4 k to 4 k + 3
#endif
#endif

// The set bits of v (GLSL 3.30 has no bitCount).
uint ones(uint v)
{
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return (((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

// The finaliser of MurmurHash3: every input bit reaches every output bit.
uint mix32(uint h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ (h >> 16);
}

// The two terms of the row hash of a cell in column x and state s > 0.
uvec2 hash_terms(int x, uint s)
{
    uint key = uint(x) * 16u + s;
    return uvec2(mix32(key * 0x9E3779B1u + 0x7F4A7C15u), mix32(key * 0x85EBCA77u + 0x165667B1u));
}

void main()
{
    int item = firstItem + int(gl_FragCoord.y) * outputWidth + int(gl_FragCoord.x);
    int texelRows = (gridSize.y + ROWS_PER_TEXEL - 1) / ROWS_PER_TEXEL;
#if PASS == 1
    int perTile = gridSize.x * pieces;
#elif PACKED
    int perTile = texelRows * pieces;
    int texelsAcross = (gridSize.x + 31) / 32;
#else
    int perTile = texelRows * pieces;
    int texelsAcross = gridSize.x;
#endif
    int tile = item / perTile;
    int rest = item - tile * perTile;
    int k = rest / pieces;
    int begin = (rest - k * pieces) * pieceTexels;
    ivec2 origin = ivec2((tile % tilesAcross) * tileTexels.x + firstTexel,
                         (tile / tilesAcross) * tileTexels.y);
    bool outside = item >= items;

#if PASS == 1
    uint count = 0u;
    int end = outside ? begin : min(begin + pieceTexels, texelRows);
    for (int j = begin; j < end; ++j) {
        uvec4 texel = texelFetch(cells, origin + ivec2(k / (PACKED != 0 ? 32 : 1), j), 0);
        int rows = min(ROWS_PER_TEXEL, gridSize.y - j * ROWS_PER_TEXEL);
        for (int r = 0; r < ROWS_PER_TEXEL; ++r) {
#if PACKED
            uint s = (texel[r] >> uint(k % 32)) & 1u;
#else
            uint s = texel_row(texel, r);
#endif
            count += r < rows && s != 0u ? 1u : 0u;
        }
    }
    columnLive = count;
#else
    ivec2 at = origin + ivec2(0, k);
    int rows = outside ? 0 : min(ROWS_PER_TEXEL, gridSize.y - k * ROWS_PER_TEXEL);
    int end = rows > 0 ? min(begin + pieceTexels, texelsAcross) : begin;
#if PASS == 0
    uvec2 hash[ROWS_PER_TEXEL];
    uint count[ROWS_PER_TEXEL];
    for (int r = 0; r < ROWS_PER_TEXEL; ++r) {
        hash[r] = uvec2(0u);
        count[r] = 0u;
    }
    for (int x = begin; x < end; ++x) {
        uvec4 texel = texelFetch(cells, at + ivec2(x, 0), 0);
        for (int r = 0; r < ROWS_PER_TEXEL; ++r) {
#if PACKED
            uint word = r < rows ? texel[r] : 0u;
            count[r] += ones(word);
            while (word != 0u) {
                uint lowest = word & (~word + 1u);
                hash[r] += hash_terms(x * 32 + int(ones(lowest - 1u)), 1u);
                word ^= lowest;
            }
#else
            uint s = texel_row(texel, r);
            if (s != 0u && r < rows) {
                count[r] += 1u;
                hash[r] += hash_terms(x, s);
            }
#endif
        }
    }
    for (int h = 0; h < ROWS_PER_TEXEL / 2; ++h)
        hashes[h] = uvec4(hash[2 * h], hash[2 * h + 1]);
#if ROWS_PER_TEXEL == 8
    live = uvec4(count[0] | count[1] << 16, count[2] | count[3] << 16,
                 count[4] | count[5] << 16, count[6] | count[7] << 16);
#else
    live = uvec4(count[0], count[1], count[2], count[3]);
#endif
#else
    uint changed = 0u;
#if PACKED
    uint nonZero = 0u;
    for (int x = begin; x < end; ++x) {
        uvec4 now = texelFetch(cells, at + ivec2(x, 0), 0);
        uvec4 before = texelFetch(previous, at + ivec2(x, 0), 0);
        for (int r = 0; r < rows; ++r) {
            nonZero += ones(now[r]);
            changed += ones(now[r] ^ before[r]);
        }
    }
    changedAndLive = uvec4(changed, nonZero, 0u, 0u);
#else
    // Cells of each state counted in 8-bit lanes, state s in byte s % 4 of
    // word s / 4, and added to 32-bit counts before a lane can overflow.
    uvec4 counts[4] = uvec4[4](uvec4(0u), uvec4(0u), uvec4(0u), uvec4(0u));
    uvec4 lanes = uvec4(0u);
    int pending = 0;
    for (int x = begin; x < end; ++x) {
        uvec4 now = texelFetch(cells, at + ivec2(x, 0), 0);
        uvec4 before = texelFetch(previous, at + ivec2(x, 0), 0);
        for (int r = 0; r < ROWS_PER_TEXEL; ++r) {
            uint s = texel_row(now, r);
            bool here = r < rows;
            changed += here && s != texel_row(before, r) ? 1u : 0u;
            lanes += here ? uvec4(equal(uvec4(s >> 2), uvec4(0u, 1u, 2u, 3u))) << (8u * (s & 3u))
                          : uvec4(0u);
        }
        if (++pending == 255 / ROWS_PER_TEXEL || x == end - 1) {
            for (int w = 0; w < 4; ++w)
                counts[w] += (uvec4(lanes[w]) >> uvec4(0u, 8u, 16u, 24u)) & 255u;
            lanes = uvec4(0u);
            pending = 0;
        }
    }
    changedAndLive = uvec4(changed, 0u, 0u, 0u);
    for (int o = 0; o < CENSUS_OUTPUTS; ++o)
        census[o] = counts[o];
#endif
#endif
#endif
}
