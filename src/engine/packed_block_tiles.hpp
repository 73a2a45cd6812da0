// Two-state automata of the 3 x 3 block (a 512-entry table each: MAP and
// isotropic non-totalistic rules) as tiles of one texture, bit-packed 32 cells
// to a word and four rows to a texel as the packed program of counts holds
// them (engine/packed_batch.hpp), row 0 the upper one; each tile's table is
// 16 words in four texels of a table texture (shaders/packed_block_step.frag),
// or, once tiles of one rule have run long enough, the rule is written into
// the program as a circuit of bitwise operations (engine/block_circuit_text.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/neighbourhood_tiles.hpp"

namespace tessomat {

class PackedBlockTiles : public NeighbourhoodGrids {
public:
    // The layout of `count` tiles of width x height cells in textures of at
    // most `largest_side` a side: tiles across and down, 0 across when they
    // do not fit in one texture.
    static NeighbourhoodLayout plan(uint32_t count, uint32_t width, uint32_t height,
                                    uint32_t largest_side);

    // As NeighbourhoodTiles's, for two states and tables of the block.
    PackedBlockTiles(const SharedResources &shared, const NeighbourhoodLayout &layout,
                     uint32_t count, uint32_t width, uint32_t height, const uint8_t *tables,
                     const uint8_t *cells);

    void step(uint64_t generations) override;
    void read(uint8_t *cells) const override;
    void write(uint32_t tile, const uint8_t *cells) override;
    void paint(uint32_t tile, uint32_t x, uint32_t y, uint8_t state) override;
    GLuint current() const override { return words_.current(); }

private:
    // Where in the texture's words (four per texel) word 0 of row y of a tile is.
    size_t first_word(uint32_t tile, uint32_t y) const;
    // Generations by the program of rule_text_.
    void run(uint64_t generations);

    const SharedResources &shared_;
    NeighbourhoodLayout layout_;
    uint32_t count_, width_, height_;
    uint32_t tile_words_;  // words of a tile's row
    uint32_t rows_;        // texel rows of a tile
    // The tiles' one table when they have the same; empty otherwise.
    std::vector<uint8_t> one_table_;
    uint64_t table_work_ = 0;  // cell generations computed by the tables
    // The program's rule (engine/block_circuit_text.hpp); "" for the tables.
    std::string rule_text_;
    gl::Texture tables_;
    PingPong words_;
};

}  // namespace tessomat
