#version 330 core
// The grid as the view places it: framebuffer pixel p shows the cell at grid
// point origin + p * cellsPerPixel (a square, or a hexagon for a hexagonal
// rule), wrapped around the torus, in its state's palette colour.  Each pixel samples at its centre, so a view whose cell
// edges fall on pixel edges draws every cell as a crisp block.
out vec4 FragColor;

uniform usampler2D states;    // one state per texel
uniform sampler2D palette;    // colour of state s at texel s
uniform vec2 origin;          // grid point at the framebuffer's lower-left corner
uniform vec2 cellsPerPixel;
uniform bool hexagonal;       // cells drawn as hexagons (window/view.cpp, hexagon_at)
uniform bool selected;        // the editor's selection is outlined
uniform vec4 selection;       // its left, lower, right and upper edges, in cells

// The cell whose hexagon holds `point`: each row half a cell right of the
// row below, cell (c, r) centred at (c + 0.5 + r / 2, r + 0.5); the nearest
// centre once rows are sqrt(3) / 2 apart, through cube coordinates.
ivec2 hexagonAt(vec2 point)
{
    float r = point.y - 0.5;
    float q = point.x - 0.5 - r / 2.0;
    vec3 cube = vec3(q, r, -q - r);
    vec3 near = floor(cube + 0.5);
    vec3 moved = abs(near - cube);
    if (moved.x > moved.y && moved.x > moved.z)
        near.x = -near.y - near.z;
    else if (moved.y > moved.z)
        near.y = -near.x - near.z;
    return ivec2(near.xy);
}

void main()
{
    ivec2 size = textureSize(states, 0);
    vec2 point = origin + gl_FragCoord.xy * cellsPerPixel;
    ivec2 cell;
    if (hexagonal) {
        cell = hexagonAt(point);
        cell -= size * ivec2(floor(vec2(cell) / vec2(size)));
    } else {
        point -= vec2(size) * floor(point / vec2(size));
        cell = ivec2(point);
    }
    cell = clamp(cell, ivec2(0), size - 1);
    uint state = texelFetch(states, cell, 0).r;
    FragColor = vec4(texelFetch(palette, ivec2(int(state), 0), 0).rgb, 1.0);
    if (selected) {
        // The selection's outline: the pixels within two of its edges, inside.
        vec2 at = origin + gl_FragCoord.xy * cellsPerPixel;
        at -= vec2(size) * floor(at / vec2(size));
        vec2 band = 2.0 * cellsPerPixel;
        bool inside = all(greaterThanEqual(at, selection.xy)) && all(lessThan(at, selection.zw));
        bool edge = any(lessThan(at - selection.xy, band)) ||
                    any(lessThan(selection.zw - at, band));
        if (inside && edge)
            FragColor = vec4(0.25, 0.6, 1.0, 1.0);
    }
}
