// The tiles of a two-state batch bit-packed, 32 cells to a 32-bit word as the
// packed program reads them (core/bit_packing.hpp): tile t of a texture,
// counted along rows of `across` tiles, is words_per_row(width) words wide and
// `height` rows high, and its rule is a birth and a survival mask in texel
// (t % across, t / across) of a rule texture.  One draw per texture computes
// a generation of all its tiles (shaders/packed_step.frag, TILED).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/batch.hpp"
#include "engine/ping_pong.hpp"
#include "engine/shared.hpp"
#include "gl/gl_object.hpp"

namespace tessomat {

class PackedBatch : public BatchTiles {
public:
    // As TiledBatch's, for two states and a packed layout.
    PackedBatch(const SharedResources &shared, const TileLayout &layout, uint32_t count,
                uint32_t width, uint32_t height, const uint8_t *rules, const uint8_t *cells);

    void step(uint64_t generations) override;
    void read(uint8_t *cells) const override;
    size_t textures() const override { return sheets_.size(); }

private:
    struct Sheet {
        uint32_t tiles;
        uint32_t down;
        gl::Texture rules;
        PingPong words;
    };

    const SharedResources &shared_;
    TileLayout layout_;
    uint32_t width_;
    uint32_t height_;
    uint32_t tile_words_;  // words of a tile's row
    std::vector<Sheet> sheets_;
};

}  // namespace tessomat
