#version 330 core
// The grid as the view places it: framebuffer pixel p shows the cell at grid
// point origin + p * cellsPerPixel, wrapped around the torus, in its state's
// palette colour.  Each pixel samples at its centre, so a view whose cell
// edges fall on pixel edges draws every cell as a crisp block.
out vec4 FragColor;

uniform usampler2D states;    // one state per texel
uniform sampler2D palette;    // colour of state s at texel s
uniform vec2 origin;          // grid point at the framebuffer's lower-left corner
uniform vec2 cellsPerPixel;

void main()
{
    ivec2 size = textureSize(states, 0);
    vec2 point = origin + gl_FragCoord.xy * cellsPerPixel;
    point -= vec2(size) * floor(point / vec2(size));
    ivec2 cell = clamp(ivec2(point), ivec2(0), size - 1);
    uint state = texelFetch(states, cell, 0).r;
    FragColor = vec4(texelFetch(palette, ivec2(int(state), 0), 0).rgb, 1.0);
}
