// One generation of a TilePlane's listed tiles, compiled once per
// instruction set; tile_plane.cpp calls the one chosen at run time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "native/kernels/bit_rule.hpp"

namespace tessomat::native {

struct TileJob {
    KernelRule rule;
    uint32_t rows;       // words of a word column, with its empty first and last
    size_t layer_words;  // words of a layer in a buffer
    const uint64_t *from;
    uint64_t *to;
    const uint32_t *tiles;  // tile t is word column t % across + 1, rows 16 (t / across) + 1 on
    size_t count;
    uint32_t across;
    // Per listed tile, where it differs from what `to` held (two generations
    // before): the tiles whose cells see those cells must be stepped next.
    uint16_t *changed;
};

// The bits of TileJob::changed: the tile itself changed, and the tiles
// around it whose edge cells it changed.
enum TileChange : uint16_t {
    kChangedSelf = 1, kChangedNorth = 2, kChangedSouth = 4, kChangedWest = 8, kChangedEast = 16,
    kChangedNorthWest = 32, kChangedNorthEast = 64, kChangedSouthWest = 128, kChangedSouthEast = 256
};

void step_tiles_baseline(const TileJob &job);
void step_tiles_avx2(const TileJob &job);

}  // namespace tessomat::native
