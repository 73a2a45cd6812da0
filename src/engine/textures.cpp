/*
 * Creates the textures a run reads and draws to, and copies an integer texture back to memory.
 * Each factory prepares its texels, if it has any, and hands them with a Format to make_texture,
 * which allocates, uploads and sets the sampling. Grids arrive as bytes or as 32-bit words but are
 * stored as one byte per cell. The unpack alignment is context state, so the one factory that
 * changes it puts it back.
 */
#include "engine/textures.hpp"

#include <cstdlib>
#include <ctime>
#include <vector>

#include "engine/gl.hpp"
#include "ranking/neighbourhood.hpp"

namespace tessomat {

// For example, colour 9 has green 225 + 112 = 337, which wraps to 81, and red 2 x 128 = 256, which
// wraps to 0 and stays there.
const std::array<uint8_t, 3 * kPaletteSize> kPalette = {
    20,  20,  20,   // 0
    255, 255, 255,  // 1
    255, 20,  20,   // 2
    20,  30,  60,   // 3: from here red doubles, green grows by half, blue by 20 (mod 256)
    40,  45,  80,   // 4
    80,  67,  100,  // 5
    160, 100, 120,  // 6
    64,  150, 140,  // 7
    128, 225, 160,  // 8
    0,   81,  180,  // 9
    0,   121, 200,  // 10
    0,   181, 220,  // 11
    0,   15,  240,  // 12
    0,   22,  4,    // 13
};

namespace {

struct Format {
    GLint internal;
    GLenum format;
    GLenum type;
};

constexpr Format kStateFromWords{GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_INT};
constexpr Format kStateFromBytes{GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE};
constexpr Format kWords{GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT};
constexpr Format kColour{GL_RGB, GL_RGB, GL_UNSIGNED_BYTE};

GLuint make_texture(Format f, uint32_t width, uint32_t height, const void *data,
                    bool repeat = true) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, f.internal, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, f.format, f.type, data);
    // Integer textures are complete only with nearest filtering, and GL's initial minifying filter
    // would need mipmaps, which are not made here.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    if (repeat) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    return texture;
}

}  // namespace

unsigned create_color_texture(uint32_t width, uint32_t height) {
    return make_texture(kColour, width, height, nullptr);
}

unsigned create_state_texture(uint32_t width, uint32_t height) {
    return make_texture(kStateFromBytes, width, height, nullptr);
}

unsigned create_random_state_texture(uint32_t width, uint32_t height, uint32_t states) {
    // One byte per cell is enough for a state and a quarter of 32-bit words.
    std::vector<uint8_t> cells(static_cast<size_t>(width) * height);
    std::srand(static_cast<unsigned>(static_cast<uint64_t>(std::time(nullptr)) & 0xffffffffu));
    for (auto &cell : cells)
        cell = static_cast<uint8_t>(static_cast<unsigned>(std::rand()) % states);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // byte rows of any width follow one another
    const GLuint texture = make_texture(kStateFromBytes, width, height, cells.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // back to the GL's initial value
    return texture;
}

unsigned create_grid_texture(const uint32_t *cells, uint32_t width, uint32_t height) {
    return make_texture(kStateFromWords, width, height, cells);
}

unsigned create_binomial_texture() {
    const auto table = binomial_table();
    return make_texture(kWords, kBinomialTableSize, kBinomialTableSize, table.data(),
                        /*repeat=*/false);
}

unsigned create_rule_texture(const CellVector &rule, uint32_t states) {
    const size_t entries = static_cast<size_t>(states) * max_index(states);
    // For 14 states, 2,848,860 entries round up to 356,108 texels and those to 348 rows; the
    // unused tail of the last row stays zero.
    const size_t texels = (entries + kRuleEntriesPerTexel - 1) / kRuleEntriesPerTexel;
    const size_t rows = (texels + kRuleTextureWidth - 1) / kRuleTextureWidth;
    std::vector<uint32_t> packed(rows * kRuleTextureWidth, 0u);
    // Entry 13 goes to texel 1, shifted left by 20 bits. OR is enough because the texels start at
    // zero, and the mask keeps an entry out of its neighbours' bits.
    for (size_t e = 0; e < entries; ++e)
        packed[e / kRuleEntriesPerTexel] |= (rule[e] & 0xfu) << (4 * (e % kRuleEntriesPerTexel));
    return make_texture(kWords, kRuleTextureWidth, static_cast<uint32_t>(rows), packed.data());
}

unsigned Automata::create_input_texture() const {
    return create_grid_texture(input.data(), sim_width, sim_height);
}

unsigned Automata::create_palette_texture() {
    return make_texture(kColour, kPaletteSize, 1, kPalette.data());  // one row: no padding
}

CellVector Automata::read_back(unsigned texture, uint32_t width, uint32_t height) {
    // GL writes the texture's whole level, widened to 32 bits a cell, so width and height must be
    // the texture's own for the grid to hold it.
    CellVector grid(static_cast<size_t>(width) * height);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, grid.data());
    return grid;
}

}  // namespace tessomat
