// The engine's fixed numbers, each defined once: the state limit, the palette
// and the packing of the rule texture.  The GLSL programs receive them through
// a generated prelude (gl/glsl_prelude.hpp) and Python through the module's
// MAX_STATES and PALETTE attributes.
#pragma once

#include <array>
#include <cstdint>

namespace tessomat {

// Cells hold states 0 to kMaxStates - 1; get_index takes this many counts.
inline constexpr int kMaxStates = 14;

// Colour of state s at bytes 3s .. 3s + 2 (red, green, blue).
inline constexpr int kPaletteSize = kMaxStates;
inline constexpr std::array<uint8_t, 3 * kPaletteSize> kPalette = {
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

// The rule texture packs eight 4-bit rule entries into each 32-bit texel and
// holds kRuleTextureWidth texels per row.  Entry e (= state x max_index + index)
// is bits 4 (e % 8) .. 4 (e % 8) + 3 of texel (e / 8 % width, e / 8 / width).
// This keeps even the 14-state table (2,848,860 entries) within 1024 x 348
// texels, inside the smallest texture size OpenGL 3.3 allows.
inline constexpr uint32_t kRuleEntriesPerTexel = 8;
inline constexpr uint32_t kRuleTextureWidth = 1024;

}  // namespace tessomat
