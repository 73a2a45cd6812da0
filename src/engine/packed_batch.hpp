// The tiles of a two-state batch bit-packed, 32 cells to a 32-bit word as the
// packed program reads them (core/bit_packing.hpp), and four rows to a texel
// of four words: word k of texel (x, j) of a tile is word x of row 4 j + k.
// Tile t of a texture, counted along rows of `across` tiles, is
// words_per_row(width) texels wide and packed_texel_rows(height) high, and
// its rule is a birth and a survival mask in texel (t % across, t / across) of
// a rule texture.  Rows after a grid's last row hold zeros.  One draw per
// texture computes a generation of all its tiles (shaders/packed_step.frag),
// so that each fragment computes 128 cells from nine fetched texels.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/batch.hpp"
#include "engine/ping_pong.hpp"
#include "engine/shared.hpp"
#include "gl/gl_object.hpp"

namespace tessomat {

inline constexpr uint32_t kPackedRowsPerTexel = 4;

inline uint32_t packed_texel_rows(uint32_t height) {
    return (height + kPackedRowsPerTexel - 1) / kPackedRowsPerTexel;
}

class PackedBatch : public BatchTiles {
public:
    // As TiledBatch's, for two states and a packed layout.
    PackedBatch(const SharedResources &shared, const TileLayout &layout, uint32_t count,
                uint32_t width, uint32_t height, const uint8_t *rules, const uint8_t *cells);

    void step(uint64_t generations) override;
    void read(uint8_t *cells) const override;
    void write(uint32_t tile, const uint8_t *cells) override;
    void measure(unsigned measures, TileStatistics &out) const override;
    void mark() override;
    size_t textures() const override { return sheets_.size(); }

private:
    // Where in a texture's words (four per texel) word 0 of row y of a tile is.
    size_t first_word(uint32_t tile, uint32_t y) const;

    struct Sheet {
        uint32_t tiles;
        uint32_t down;
        gl::Texture rules;
        PingPong words;
        MarkedGrids marked;
    };

    const SharedResources &shared_;
    TileLayout layout_;
    uint32_t width_;
    uint32_t height_;
    uint32_t tile_words_;  // words of a tile's row
    uint32_t rows_;        // texel rows of a tile
    std::vector<Sheet> sheets_;
};

}  // namespace tessomat
