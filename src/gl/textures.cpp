/*
 * Uploads the engine's data to two-dimensional GL textures and copies texture contents back into
 * vectors. The creating functions pick a Format and pass it with their data to make_texture, the
 * one place that allocates storage and sets the sampling state. Data laid out in a temporary
 * vector may go as soon as glTexImage2D returns, because GL copies it. The read-back functions
 * size their vector from the caller's dimensions, so these must be the texture's own.
 */
#include "gl/textures.hpp"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/limits.hpp"
#include "ranking/neighbourhood.hpp"

namespace tessomat::gl {

namespace {

// The glTexImage2D arguments that vary together: internal is how GL stores a texel, format and
// type are how the bytes at the data pointer are read.
struct Format {
    GLint internal;
    GLenum format;
    GLenum type;
};

constexpr Format kStateFromWords{GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_INT};
constexpr Format kStateFromBytes{GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE};
constexpr Format kWords{GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT};
constexpr Format kWordPairs{GL_RG32UI, GL_RG_INTEGER, GL_UNSIGNED_INT};
constexpr Format kWordQuads{GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT};
constexpr Format kFourBytes{GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE};
constexpr Format kColour{GL_RGB, GL_RGB, GL_UNSIGNED_BYTE};

Texture make_texture(Format f, uint32_t width, uint32_t height, const void *data,
                     bool repeat = true) {
    GLuint name = 0;
    glGenTextures(1, &name);
    Texture texture(name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, f.internal, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, f.format, f.type, data);
    // Integer textures cannot be filtered linearly, and the initial minifying filter expects
    // mipmaps: with only level 0 uploaded, the texture would be incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    if (repeat) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    return texture;
}

// The seed of a grid about to be drawn: the calendar time in whole seconds,
// cut to its low 32 bits.  Seeded anew at every grid, so two grids of one
// size and state count drawn within the same second are the same grid; a
// caller who wants them to differ gives an input grid of its own.
unsigned random_seed() {
    return static_cast<unsigned>(static_cast<uint64_t>(std::time(nullptr)) & 0xffffffffu);
}

}  // namespace

Texture state_texture(uint32_t width, uint32_t height) {
    // Null data only reserves the storage: the cell values are undefined until something writes
    // them.
    return make_texture(kStateFromBytes, width, height, nullptr);
}

// `states` must be from 1 to 256: 0 would divide by zero, and a state above 255 would lose its
// high bits in the byte.
std::vector<uint8_t> random_cells(uint32_t width, uint32_t height, uint32_t states) {
    // One byte per cell is enough for a state and a quarter of 32-bit words.
    std::vector<uint8_t> cells(static_cast<size_t>(width) * height);
    std::srand(random_seed());
    for (auto &cell : cells)
        cell = static_cast<uint8_t>(static_cast<unsigned>(std::rand()) % states);
    return cells;
}

// Under the initial alignment of 4, GL would look for the rows of a grid 5 cells wide 8 bytes
// apart, while the vector holds them 5 apart, and would read past its end.
Texture random_state_texture(uint32_t width, uint32_t height, uint32_t states) {
    const std::vector<uint8_t> cells = random_cells(width, height, states);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // byte rows of any width follow one another
    Texture texture = make_texture(kStateFromBytes, width, height, cells.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // back to the GL's initial value
    return texture;
}

Texture grid_texture(const uint32_t *cells, uint32_t width, uint32_t height) {
    return make_texture(kStateFromWords, width, height, cells);
}

Texture word_texture(const uint32_t *words, uint32_t width, uint32_t height) {
    return make_texture(kWords, width, height, words);
}

Texture plane_texture(const uint32_t *words, uint32_t width, uint32_t height, uint32_t words_per_texel) {
    return make_texture(words_per_texel == 2 ? kWordPairs : kWordQuads, width, height, words);
}

Texture four_channel_texture(const uint8_t *texels, uint32_t width, uint32_t height) {
    return make_texture(kFourBytes, width, height, texels);
}

Texture binomial_texture() {
    const auto table = binomial_table();
    return make_texture(kWords, kBinomialTableSize, kBinomialTableSize, table.data(),
                        /*repeat=*/false);
}

Texture rule_texture(const CellVector &rule, uint32_t states) {
    return nibble_texture(rule.data(), static_cast<size_t>(states) * max_index(states));
}

// Packs entry e into word e / kRuleEntriesPerTexel, lowest nibble first. With eight entries to a
// word, entry 10 takes bits 8 to 11 of word 1.
Texture nibble_texture(const uint32_t *entries, size_t count) {
    const size_t texels = (count + kRuleEntriesPerTexel - 1) / kRuleEntriesPerTexel;
    // Both divisions round up, and the unused end of the last row stays 0, since GL reads whole
    // rows.
    const size_t rows = (texels + kRuleTextureWidth - 1) / kRuleTextureWidth;
    std::vector<uint32_t> packed(rows * kRuleTextureWidth, 0u);
    // The mask keeps an entry above 15 from spilling into its neighbours' bits.
    for (size_t e = 0; e < count; ++e)
        packed[e / kRuleEntriesPerTexel] |= (entries[e] & 0xfu) << (4 * (e % kRuleEntriesPerTexel));
    return make_texture(kWords, kRuleTextureWidth, static_cast<uint32_t>(rows), packed.data());
}

Texture palette_texture(const std::array<uint8_t, 3 * kPaletteSize> &colours) {
    return make_texture(kColour, kPaletteSize, 1, colours.data());  // one row: no padding
}

CellVector read_back(GLuint texture, uint32_t width, uint32_t height) {
    CellVector grid(static_cast<size_t>(width) * height);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, grid.data());
    return grid;
}

CellVector read_back_planes(GLuint texture, uint32_t width, uint32_t height,
                            uint32_t words_per_texel) {
    CellVector words(static_cast<size_t>(width) * height * words_per_texel);
    glBindTexture(GL_TEXTURE_2D, texture);
    // The count must be 1, 2 or 4: anything else gets the RGBA format, for which GL writes four
    // words per texel whatever room the vector has.
    const GLenum format = words_per_texel == 1   ? GL_RED_INTEGER
                          : words_per_texel == 2 ? GL_RG_INTEGER
                                                 : GL_RGBA_INTEGER;
    glGetTexImage(GL_TEXTURE_2D, 0, format,
                  GL_UNSIGNED_INT, words.data());
    return words;
}

std::vector<uint8_t> read_back_bytes(GLuint texture, uint32_t width, uint32_t height) {
    std::vector<uint8_t> texels(static_cast<size_t>(width) * height * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, texels.data());
    return texels;
}

}  // namespace tessomat::gl
