// Textures of the engine: grid states, binomial table, rule and palette, and
// the read-back of a grid.  Every function needs a GL context current and
// leaves the texture it made or read bound to GL_TEXTURE_2D of the active unit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/automata.hpp"
#include "core/limits.hpp"
#include "gl/gl_object.hpp"

namespace tessomat::gl {

// Empty state texture (8-bit unsigned integer per cell).
Texture state_texture(uint32_t width, uint32_t height);
// A random state below `states` for each of `width` x `height` cells, from the
// C library's generator seeded anew for each grid (see random_seed).
std::vector<uint8_t> random_cells(uint32_t width, uint32_t height, uint32_t states);
// State texture with a random state below `states` in every cell, as
// random_cells draws them.
Texture random_state_texture(uint32_t width, uint32_t height, uint32_t states);
// State texture holding `width` x `height` cell values, row 0 first.
Texture grid_texture(const uint32_t *cells, uint32_t width, uint32_t height);
// 32-bit unsigned words, `width` x `height`, row 0 first (null: uninitialised).
Texture word_texture(const uint32_t *words, uint32_t width, uint32_t height);
// Two or four 32-bit unsigned words per texel, `width` x `height`, row 0
// first (null: uninitialised): the bit planes of core/bit_packing.hpp, or the
// four packed rows per texel of a two-state batch.
Texture plane_texture(const uint32_t *words, uint32_t width, uint32_t height,
                      uint32_t words_per_texel);
// Four 8-bit unsigned channels per texel, `width` x `height`, row 0 first
// (null: uninitialised): the texels of core/row_blocks.hpp.
Texture four_channel_texture(const uint8_t *texels, uint32_t width, uint32_t height);
// 32 x 32 table of binomial coefficients, C(n, k) at texel (n, k).
Texture binomial_texture();
// The first states x max_index(states) entries of `rule`, packed as
// core/limits.hpp describes.
Texture rule_texture(const CellVector &rule, uint32_t states);
// `count` 4-bit entries packed the same way as the rule texture.
Texture nibble_texture(const uint32_t *entries, size_t count);
// A palette laid out as kPalette: one row of kPaletteSize colours.
Texture palette_texture(const std::array<uint8_t, 3 * kPaletteSize> &colours);

// The cells of a state texture, row 0 first.
CellVector read_back(GLuint texture, uint32_t width, uint32_t height);
// The words of a plane or word texture (one word per texel), row 0 first.
CellVector read_back_planes(GLuint texture, uint32_t width, uint32_t height,
                            uint32_t words_per_texel);
// The bytes of a four-channel texture, four per texel, row 0 first.
std::vector<uint8_t> read_back_bytes(GLuint texture, uint32_t width, uint32_t height);

}  // namespace tessomat::gl
