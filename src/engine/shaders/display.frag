#version 330 core
// The grid stretched over the viewport, each cell in its state's palette colour.
in vec2 TexCoords;

out vec4 FragColor;

uniform usampler2D states;  // one state per texel, nearest sampling
uniform sampler2D palette;  // colour of state s at texel s

void main()
{
    uint state = texture(states, TexCoords).r;
    FragColor = vec4(texelFetch(palette, ivec2(int(state), 0), 0).rgb, 1.0);
}
