#version 330 core
// A grid of the neighbourhood programs as the display reads grids: one state
// per texel, row 0 the lower one.  The programs hold row 0 as the upper row
// (a pattern file's first), so the rows come reversed.  Their texture holds
// one byte per cell (shaders/neighbourhood_step.frag) or, with PACKED, 32
// cells to a word and four rows to a texel of four words
// (shaders/packed_block_step.frag); the grid is the texture's only tile.

uniform usampler2D cells;
uniform int height;  // rows of the grid

layout (location = 0) out uint state;

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
    int row = height - 1 - p.y;
#if PACKED
    uvec4 words = texelFetch(cells, ivec2(p.x / 32, row / 4), 0);
    state = (words[row % 4] >> uint(p.x % 32)) & 1u;
#else
    state = texelFetch(cells, ivec2(p.x, row), 0).r;
#endif
}
