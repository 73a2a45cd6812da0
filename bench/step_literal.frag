#version 330 core
// Straightforward form of the generation program, kept as the benchmark's point
// of comparison for src/engine/shaders/step.frag: normalised-coordinate texture()
// samples (the torus wrap comes from the state textures' repeat mode) and a count
// array indexed by state.  Like the engine's program it computes states only:
// colours belong to the display pass.  Only the rule fetch
// follows the engine's packed rule texture, so that both programs read the same
// textures and must give the same generations.
in vec2 TexCoords;

layout (location = 0) out uint nextstate;

uniform usampler2D uBinomial;
uniform usampler2D inputStates;
uniform usampler2D rule;
uniform int numStates;
uniform int inputWidth;
uniform int inputHeight;
uniform int ruleRowLength;

const float offset = 1.0 / 3000.0;

int binomial(int n, int k)
{
    return int(texelFetch(uBinomial, ivec2(n, k), 0).r);
}

void main()
{
    uint curstate = texture(inputStates, TexCoords).r;

    int N[14] = int[14](0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    N[curstate] = -1;
    for (int x = -1; x <= 1; x++) {
        for (int y = -1; y <= 1; y++) {
            vec2 shift = vec2((float(x) + offset) / float(inputWidth),
                              (float(y) + offset) / float(inputHeight));
            int v = int(texture(inputStates, TexCoords + shift).r);
            N[v] += 1;
        }
    }

    int index = 0;
    int y = 8;
    for (int i = 1; i < 14; i++) {
        int v = N[i];
        if (v > 0) {
            int x = numStates - i;
            index += binomial(y + x, x) - binomial(y - v + x, x);
        }
        y -= v;
    }

    // Rule entry curstate * ruleRowLength + index: eight 4-bit entries per texel,
    // 1024 texels per row.
    uint entry = curstate * uint(ruleRowLength) + uint(index);
    uint texel = entry / 8u;
    uint word = texelFetch(rule, ivec2(int(texel % 1024u), int(texel / 1024u)), 0).r;
    uint newstate = (word >> ((entry % 8u) * 4u)) & 15u;

    nextstate = newstate;
}
