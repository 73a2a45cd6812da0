// Textures of a run: grid states, colours, binomial table, rule and palette.
// Every factory needs the run's GL context current and leaves the new texture
// bound to GL_TEXTURE_2D of the active unit.
#pragma once

#include <array>
#include <cstdint>

#include "engine/automata.hpp"

namespace tessomat {

// Palette: colour of state s at bytes 3s .. 3s + 2 (red, green, blue).
inline constexpr int kPaletteSize = 14;
extern const std::array<uint8_t, 3 * kPaletteSize> kPalette;

// The rule texture packs eight 4-bit rule entries into each 32-bit texel and
// holds kRuleTextureWidth texels per row.  Entry e (= state x max_index + index)
// is bits 4 (e % 8) .. 4 (e % 8) + 3 of texel (e / 8 % width, e / 8 / width).
// This keeps even the 14-state table (2,848,860 entries) within 1024 x 348
// texels, inside the smallest texture size OpenGL 3.3 allows.
inline constexpr uint32_t kRuleEntriesPerTexel = 8;
inline constexpr uint32_t kRuleTextureWidth = 1024;

// Normalised RGB texture for the colours of the latest generation, no contents.
unsigned create_color_texture(uint32_t width, uint32_t height);
// Empty state texture (8-bit unsigned integer per cell).
unsigned create_state_texture(uint32_t width, uint32_t height);
// State texture with a random state below `states` in every cell; the generator
// is seeded from the clock in whole seconds.
unsigned create_random_state_texture(uint32_t width, uint32_t height, uint32_t states);
// State texture holding `width` x `height` cell values, row 0 first.
unsigned create_grid_texture(const uint32_t *cells, uint32_t width, uint32_t height);
// 32 x 32 table of binomial coefficients, C(n, k) at texel (n, k).
unsigned create_binomial_texture();
// The first states x max_index(states) entries of `rule`, packed as above.
unsigned create_rule_texture(const CellVector &rule, uint32_t states);

}  // namespace tessomat
